// Loads a CSV file into the kernel's store.  The first record names the
// attributes, each optionally with a type ("age:uint8"); a column without a
// type is a string unless the schema gives one.  An empty field has no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataset.h"
#include "loaderror.h"
#include "zkernel/store.h"

namespace zqrtool {

std::optional<Dataset> loadCsv(const std::string& file, const LoadOptions& options,
                               zk::Store& store, LoadError& error);

// A field read as a value of its column's type.
struct FieldValue {
  enum class Kind { signedNumber, unsignedNumber, floating, boolean, text } kind = Kind::text;
  int64_t signedValue = 0;
  uint64_t unsignedValue = 0;
  double floatingValue = 0;
  bool booleanValue = false;
  std::string_view textValue;
};

// Numbers in C notation (blanks around them allowed), booleans as true,
// false, 1 or 0; nullopt when the field is none of what the type reads.
std::optional<FieldValue> readField(ColumnType type, std::string_view field);

}  // namespace zqrtool

// Loads CSV (or another delimiter's) inputs into the kernel's store.  The
// first record names the attributes, each optionally with a type
// ("age:uint8"); a column that neither its header nor the schema types gets
// the type its values show (csvinference.h).  An empty field has no value.
// Several inputs of one run must have the same columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "input.h"
#include "loaderror.h"
#include "zkernel/store.h"

namespace zqrtool {

std::optional<Dataset> loadCsv(std::vector<InputText> inputs, const LoadOptions& options,
                               zk::Store& store, LoadError& error);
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

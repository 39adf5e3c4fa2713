// Reading the values of chosen attribute paths of records back from the
// kernel's store, for the output formats that write columns (--fields, csv,
// tsv, table).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "writeplan.h"

namespace zqrtool {

struct AttributeValue {
  enum class Kind { signedNumber, unsignedNumber, floating, boolean, text };
  Kind kind = Kind::text;
  int64_t signedValue = 0;
  uint64_t unsignedValue = 0;
  double floatingValue = 0;
  bool isFloat32 = false;  // written with the digits a float needs, not a double's
  bool booleanValue = false;
  std::string text;  // UTF-8
};

class RecordValues {
 public:
  // The paths resolved against the data's class; nullopt with problem set
  // when a path names no attribute that holds values (with a hint).
  static std::optional<RecordValues> make(const Dataset& data,
                                          const std::vector<std::string>& paths,
                                          std::string& problem);
  RecordValues(RecordValues&&) noexcept;
  RecordValues& operator=(RecordValues&&) noexcept;
  ~RecordValues();

  const std::vector<std::string>& paths() const { return paths_; }
  // The value of the path at column for a record, nullopt when it has none.
  std::optional<AttributeValue> value(size_t column, zpiHandle<zzObj> record) const;

 private:
  struct Column;
  RecordValues() = default;
  std::vector<std::string> paths_;
  std::vector<std::unique_ptr<Column>> columns_;
};

// The leaf attribute paths that a load stored, in the order of the data:
// "name", "address.city", "tags[0]", "tags[1]".
std::vector<std::string> storedPaths(const WriteNode& plan);

// A floating value as text: the shortest digits that read back as the
// value, and the one form for values JSON has no number for: Infinity,
// -Infinity, NaN.
std::string floatingText(double value, bool isFloat32);

}  // namespace zqrtool

// The type of a CSV column whose header and the schema give none, inferred
// from its fields as JSON lines infer theirs: integer when every value is
// one, floating when every value is a number, boolean when every value is
// true or false, text otherwise.  An empty field is a missing value and
// takes no part; a column without any value is text.
#pragma once

#include <string_view>

#include "columntype.h"

namespace zqrtool {

class ColumnInference {
 public:
  void observe(std::string_view field);  // a field that is not empty
  ColumnType type() const;

 private:
  bool seen_ = false;
  bool integers_ = true;
  bool numbers_ = true;
  bool booleans_ = true;
  bool negative_ = false;
  bool aboveInt64_ = false;
};

}  // namespace zqrtool

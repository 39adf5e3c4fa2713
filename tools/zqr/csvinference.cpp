#include "csvinference.h"

#include "csvloader.h"

namespace zqrtool {
namespace {

// Texts such as "nan" or "inf" are names more often than numbers: a number
// that is inferred starts with a digit or a point after its sign.
bool looksNumeric(std::string_view field) {
  size_t at = field.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  if (field[at] == '+' || field[at] == '-') ++at;
  return at < field.size() && ((field[at] >= '0' && field[at] <= '9') || field[at] == '.');
}

}  // namespace

void ColumnInference::observe(std::string_view field) {
  seen_ = true;
  bool numeric = looksNumeric(field);
  if (integers_) {
    std::optional<FieldValue> value;
    if (numeric) value = readField(ColumnType::int64, field);
    if (!value && numeric) {
      value = readField(ColumnType::uint64, field);
      if (value) aboveInt64_ = true;
    }
    if (value && value->kind == FieldValue::Kind::signedNumber && value->signedValue < 0)
      negative_ = true;
    if (!value) integers_ = false;
  }
  if (numbers_ && !integers_ && !(numeric && readField(ColumnType::float64, field)))
    numbers_ = false;
  if (booleans_ && field != "true" && field != "false") booleans_ = false;
}

ColumnType ColumnInference::type() const {
  if (!seen_) return ColumnType::string;
  if (integers_) {
    // An unsigned number above the signed range next to a negative one fits
    // no integer type.
    if (aboveInt64_) return negative_ ? ColumnType::float64 : ColumnType::uint64;
    return ColumnType::int64;
  }
  if (numbers_) return ColumnType::float64;
  if (booleans_) return ColumnType::boolean;
  return ColumnType::string;
}

}  // namespace zqrtool

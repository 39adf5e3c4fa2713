/*
 * Maps the type names a user writes to column types and kernel base types, and decides whether a
 * value can be stored in a column. One table drives the lookups in both directions. The range
 * checks meet in fitsSigned, to which fitsUnsigned passes whatever an int64_t can hold. Text
 * lengths are counted from UTF-8 without converting the text.
 */
#include "columntype.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>

#include "zkernel/utf8.h"

namespace zqrtool {
namespace {

struct TypeEntry {
  ColumnType type;
  std::string_view name;
  ztiBaseType baseType;
};

// Rows must stand in the order of the ColumnType enumerators, because entry() uses the enumerator
// as the index. A new type needs its row at the same position and a larger array size.
constexpr std::array<TypeEntry, 14> typeTable{{
    {ColumnType::int8, "int8", ztiInt8},
    {ColumnType::uint8, "uint8", ztiUInt8},
    {ColumnType::int16, "int16", ztiInt16},
    {ColumnType::uint16, "uint16", ztiUInt16},
    {ColumnType::int32, "int32", ztiInt32},
    {ColumnType::uint32, "uint32", ztiUInt32},
    {ColumnType::int64, "int64", ztiInt64},
    {ColumnType::uint64, "uint64", ztiUInt64},
    {ColumnType::float32, "float32", ztiFloat32},
    {ColumnType::float64, "float64", ztiFloat64},
    {ColumnType::boolean, "bool", ztiBool},
    {ColumnType::string, "string", ztiChar},
    {ColumnType::string16, "string16", ztiChar16},
    {ColumnType::string32, "string32", ztiChar32},
}};

const TypeEntry& entry(ColumnType type) { return typeTable[static_cast<size_t>(type)]; }

template <class T>
bool signedFits(int64_t value) {
  // Compares by mathematical value, so -1 does not fit uint8_t and 200 does not fit int8_t.
  return std::in_range<T>(value);
}

}  // namespace

// The match is exact and case-sensitive: "Int8" gives nullopt.
std::optional<ColumnType> parseColumnType(std::string_view name) {
  for (const TypeEntry& candidate : typeTable)
    if (candidate.name == name) return candidate.type;
  return std::nullopt;
}

std::string_view columnTypeName(ColumnType type) { return entry(type).name; }
ztiBaseType baseTypeOf(ColumnType type) { return entry(type).baseType; }

bool isText(ColumnType type) {
  return type == ColumnType::string || type == ColumnType::string16 || type == ColumnType::string32;
}

bool isFloating(ColumnType type) {
  return type == ColumnType::float32 || type == ColumnType::float64;
}

// Defined by exclusion, so a new enumerator counts as an integer unless it is ruled out here.
bool isInteger(ColumnType type) {
  return !isText(type) && !isFloating(type) && type != ColumnType::boolean;
}

bool fitsSigned(ColumnType type, int64_t value) {
  switch (type) {
    case ColumnType::int8:
      return signedFits<int8_t>(value);
    case ColumnType::uint8:
      return signedFits<uint8_t>(value);
    case ColumnType::int16:
      return signedFits<int16_t>(value);
    case ColumnType::uint16:
      return signedFits<uint16_t>(value);
    case ColumnType::int32:
      return signedFits<int32_t>(value);
    case ColumnType::uint32:
      return signedFits<uint32_t>(value);
    case ColumnType::int64:
      return true;
    case ColumnType::uint64:
      return value >= 0;
    case ColumnType::float32:
    case ColumnType::float64:
      // Accepted even where precision is lost: 16777217 becomes 16777216 in a float32.
      return true;
    case ColumnType::boolean:
      return value == 0 || value == 1;
    default:
      return false;
  }
}

bool fitsUnsigned(ColumnType type, uint64_t value) {
  // 300 for uint8 is judged by fitsSigned and refused; values above the int64_t maximum are left
  // to uint64 and the floating types.
  if (std::in_range<int64_t>(value)) return fitsSigned(type, static_cast<int64_t>(value));
  return type == ColumnType::uint64 || isFloating(type);
}

// Infinity and NaN pass for both floating types.
bool fitsFloating(ColumnType type, double value) {
  if (type == ColumnType::float64) return true;
  // A finite value beyond the single-precision range would turn into infinity.
  if (type == ColumnType::float32) return !std::isfinite(value) || std::fabs(value) <= FLT_MAX;
  return false;
}

bool isValidUtf8(std::string_view text) { return zk::isValidUtf8(text); }

// For "a€😀", 8 bytes in UTF-8, string gives 8, string16 gives 1 + 1 + 2 = 4 and string32 gives 3.
uint32_t textUnits(ColumnType type, std::string_view utf8) {
  if (type != ColumnType::string16 && type != ColumnType::string32)
    return static_cast<uint32_t>(utf8.size());
  uint32_t units = 0;
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation bytes belong to the code point before
    ++units;
    // Code points above the basic plane take a surrogate pair in UTF-16.
    if (type == ColumnType::string16 && byte >= 0xF0) ++units;
  }
  return units;
}

}  // namespace zqrtool

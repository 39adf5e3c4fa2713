// The storage types a user can name for an attribute, in a schema file or a
// CSV header, and how values of the data are checked against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zkernel/objects.h"

namespace zqrtool {

enum class ColumnType {
  int8,
  uint8,
  int16,
  uint16,
  int32,
  uint32,
  int64,
  uint64,
  float32,
  float64,
  boolean,
  string,
  string16,
  string32,
};

std::optional<ColumnType> parseColumnType(std::string_view name);
std::string_view columnTypeName(ColumnType type);
ztiBaseType baseTypeOf(ColumnType type);

bool isText(ColumnType type);
bool isFloating(ColumnType type);
bool isInteger(ColumnType type);  // bool excluded

// Whether a number of the data can be stored in an attribute of the type.
bool fitsSigned(ColumnType type, int64_t value);
bool fitsUnsigned(ColumnType type, uint64_t value);
bool fitsFloating(ColumnType type, double value);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF), as texts of 16- and 32-bit characters need.
bool isValidUtf8(std::string_view text);

// Characters a text takes in the storage width of a text type: bytes for
// 8-bit strings, UTF-16 code units, or code points.  The text is valid UTF-8.
uint32_t textUnits(ColumnType type, std::string_view utf8);

}  // namespace zqrtool

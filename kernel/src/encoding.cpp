/*
 * Turns integers, doubles and UTF-8 text into the bytes a slot's type stores, in the machine's own
 * byte order. The number encoders pick a C++ type from the slot's type, test the range where the
 * type needs it and copy the value into the caller's buffer; when they return 0, nothing was
 * written. Text is converted one code point at a time into a vector of 16-bit or 32-bit units. No
 * state is kept between calls.
 */
#include "encoding.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "zkernel/utf8.h"

namespace zk {
namespace {

// Negative values are compared as signed and the rest as unsigned, so neither comparison mixes
// signs: -128 passes for int8_t, 128 does not, and -1 fails for uint8_t.
template <class T>
bool inRange(int64_t value) {
  if (value < 0)
    return std::numeric_limits<T>::is_signed && value >= int64_t{std::numeric_limits<T>::min()};
  return static_cast<uint64_t>(value) <= uint64_t{std::numeric_limits<T>::max()};
}

template <class T>
size_t store(uint8_t* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
  return sizeof value;
}

bool isScalarSlot(const Slot& slot) { return !slot.isReference && slot.stringLength == 0; }

template <class Unit>
void append(std::vector<uint8_t>& out, Unit unit) {
  size_t at = out.size();
  out.resize(at + sizeof unit);
  std::memcpy(out.data() + at, &unit, sizeof unit);
}

}  // namespace

size_t encodeInteger(const Slot& slot, int64_t value, uint8_t* buffer) {
  if (!isScalarSlot(slot)) return 0;
  switch (slot.type) {
    case ztiChar:
    case ztiInt8:
      return inRange<int8_t>(value) ? store(buffer, static_cast<int8_t>(value)) : 0;
    case ztiUInt8:
      return inRange<uint8_t>(value) ? store(buffer, static_cast<uint8_t>(value)) : 0;
    case ztiBool:
      return value == 0 || value == 1 ? store(buffer, static_cast<uint8_t>(value)) : 0;
    case ztiInt16:
      return inRange<int16_t>(value) ? store(buffer, static_cast<int16_t>(value)) : 0;
    case ztiUInt16:
    case ztiChar16:
      return inRange<uint16_t>(value) ? store(buffer, static_cast<uint16_t>(value)) : 0;
    case ztiInt32:
      return inRange<int32_t>(value) ? store(buffer, static_cast<int32_t>(value)) : 0;
    case ztiUInt32:
    case ztiChar32:
      return inRange<uint32_t>(value) ? store(buffer, static_cast<uint32_t>(value)) : 0;
    case ztiInt64:
      return store(buffer, value);
    case ztiUInt64:
      return value >= 0 ? store(buffer, static_cast<uint64_t>(value)) : 0;
    // Needs no range test: int64_t lies within float's range and only precision is lost, so
    // 16777217 is stored as 16777216.
    case ztiFloat32:
      return store(buffer, static_cast<float>(value));
    case ztiFloat64:
      return store(buffer, static_cast<double>(value));
    default:
      return 0;
  }
}

size_t encodeUnsigned(const Slot& slot, uint64_t value, uint8_t* buffer) {
  // Values from 2^63 up go past this line, and ztiUInt64 is the one integer type that takes them.
  if (value <= uint64_t{std::numeric_limits<int64_t>::max()})
    return encodeInteger(slot, static_cast<int64_t>(value), buffer);
  if (!isScalarSlot(slot)) return 0;
  switch (slot.type) {
    case ztiUInt64:
      return store(buffer, value);
    case ztiFloat32:
      return store(buffer, static_cast<float>(value));
    case ztiFloat64:
      return store(buffer, static_cast<double>(value));
    default:
      return 0;
  }
}

// NaN and the infinities pass the range test and are stored as such. Integer slots refuse even a
// whole number such as 2.0.
size_t encodeFloat(const Slot& slot, double value, uint8_t* buffer) {
  if (!isScalarSlot(slot)) return 0;
  if (slot.type == ztiFloat64) return store(buffer, value);
  if (slot.type != ztiFloat32) return 0;
  // A finite double beyond float's range has no float value.
  if (std::isfinite(value) && std::fabs(value) > double{FLT_MAX}) return 0;
  return store(buffer, static_cast<float>(value));
}

// On false, out still holds the units converted before the bad sequence, so the caller must
// discard it. An empty text gives true and no units.
bool encodeWideText(const Slot& slot, std::string_view utf8, std::vector<uint8_t>& out) {
  out.clear();
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    if (!zk::nextCodePoint(utf8, i, code)) return false;
    if (slot.type == ztiChar32) {
      append(out, code);
    } else if (code < 0x10000) {
      append(out, static_cast<char16_t>(code));
    } else {
      // A surrogate pair, high half first: U+1F600 leaves 0xF600, whose top bits 0x3D give 0xD83D
      // and low ten bits 0x200 give 0xDE00.
      append(out, static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      append(out, static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return true;
}

}  // namespace zk

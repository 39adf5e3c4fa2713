// Value encoding: the bytes a number or a text takes in a column of a
// given type, and whether it fits at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zkernel/store.h"

namespace zk {

// The bytes of a number in the slot's storage; 0 when it does not fit (wrong
// kind of slot, out of the type's range).
size_t encodeInteger(const Slot& slot, int64_t value, uint8_t* buffer);
size_t encodeUnsigned(const Slot& slot, uint64_t value, uint8_t* buffer);
size_t encodeFloat(const Slot& slot, double value, uint8_t* buffer);

// The characters of a UTF-8 text in a 16-bit or 32-bit slot's width, NUL
// excluded; false when the text is not valid UTF-8.
bool encodeWideText(const Slot& slot, std::string_view utf8, std::vector<uint8_t>& out);

}  // namespace zk

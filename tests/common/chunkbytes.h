// Damage that no structure check finds: the first byte of each chunk's first
// value cell changed in a database file's bytes, so that only the chunks'
// checksums can tell.  A tombstone or presence bit would not do, since the
// chunk's counts of them are checked as it is read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace testsupport {

// The cell is found from each chunk header's sizes (block, text area, rows
// and row width) after the header's mark.
inline void changeFirstValueByteOfEachChunk(std::string& file) {
  for (size_t at = file.find("ZKCH"); at != std::string::npos; at = file.find("ZKCH", at + 1)) {
    uint32_t capacity = 0, rowWidth = 0;
    uint64_t textBytes = 0, blockBytes = 0;
    if (at + 48 > file.size()) break;
    std::memcpy(&capacity, file.data() + at + 12, 4);
    std::memcpy(&rowWidth, file.data() + at + 20, 4);
    std::memcpy(&textBytes, file.data() + at + 32, 8);
    std::memcpy(&blockBytes, file.data() + at + 40, 8);
    const uint64_t values = blockBytes - textBytes - uint64_t{capacity} * rowWidth;
    if (values < blockBytes && at + values < file.size())
      file[at + values] = static_cast<char>(file[at + values] ^ 0x01);
  }
}

}  // namespace testsupport

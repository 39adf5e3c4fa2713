// The checksum of a chunk block kept in a database file: a value byte
// changed on the disk is found before it is read as data.
//
// The sum (XXH3, 64 bits) covers the header's first 48 bytes and everything
// after the header, and lies in the header's reserved bytes with a mark of
// its kind, so that the block stays the store's own format.  A block whose
// mark is 0 was written without a sum and cannot be checked.
#pragma once

#include <cstdint>

namespace zk {

// Writes the sum of the block, whose header's sizes must be right, into it.
void sealChunk(uint8_t* block, uint64_t size);

enum class ChunkSum { intact, damaged, absent };
ChunkSum checkChunk(const uint8_t* block, uint64_t size);

}  // namespace zk

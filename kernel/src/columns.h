// A class's objects as stretches for batch readers (kernel-private): runs of
// consecutive live objects that lie in one chunk, so that a batch reader
// finds every value of a stretch in one column of one chunk without looking
// at each object.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "storeimpl.h"
#include "zkernel/objects.h"

namespace zk {

// The first tombstone at or after row, below end (end when none): the
// tombstone bits are read 64 at a time, since most chunks have none set.
inline uint32_t nextRemoved(const ChunkView& chunk, uint32_t row, uint32_t end) {
  while (row < end) {
    const uint32_t word = row / 64;
    uint64_t bits = 0;
    const uint32_t wordBytes = std::min<uint32_t>(8, chunk.capacity / 8 - word * 8);
    std::memcpy(&bits, chunk.tombstones + size_t{word} * 8, wordBytes);
    bits &= ~uint64_t{0} << (row % 64);
    if (bits != 0) return std::min(end, word * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
    row = (word + 1) * 64;
  }
  return end;
}

// Where a path's values lie from row on, for columnRun and stretchRun.
inline void fillRun(const ResolvedPath& path, const ChunkView& chunk, uint32_t row,
                    ztiColumnRun& run) {
  run.values = chunk.cell(path.prefix, path.width, row);
  run.stride = path.width;
  run.presence = chunk.presenceOf(path.column);
  run.firstBit = row;
  run.texts = path.kind == CellKind::text ? chunk.texts : nullptr;
  run.complete = chunk.complete(path.column);
}

// The first row at or after row that is not removed, below end.
inline uint32_t nextLive(const ChunkView& chunk, uint32_t row, uint32_t end) {
  while (row < end && chunk.removed(row)) ++row;
  return row;
}

// Calls visit(firstOrdinal, count) for each stretch of live objects of cls
// among the ordinals [begin, end), in creation order, none longer than
// longest, until visit returns false.  The objects of cls must not change
// meanwhile, as for any reader.
template <class Visit>
void forEachStretch(const ClassLayout& cls, uint64_t begin, uint64_t end, uint32_t longest,
                    Visit&& visit) {
  end = std::min(end, cls.objectCount);
  const uint64_t rowsPerChunk = cls.chunkRows();
  uint64_t ordinal = begin;
  while (ordinal < end) {
    const uint64_t chunkIndex = ordinal >> cls.chunkShift;
    const ChunkView& chunk = cls.chunks[chunkIndex];
    const uint64_t chunkFirst = chunkIndex << cls.chunkShift;
    const auto stop =
        static_cast<uint32_t>(std::min<uint64_t>({end - chunkFirst, chunk.rowCount, rowsPerChunk}));
    auto row = static_cast<uint32_t>(ordinal - chunkFirst);
    while ((row = nextLive(chunk, row, stop)) < stop) {
      const uint32_t removed = nextRemoved(chunk, row, stop);
      for (uint32_t first = row; first < removed; first += longest)
        if (!visit(chunkFirst + first, std::min(longest, removed - first))) return;
      row = removed;
    }
    ordinal = chunkFirst + rowsPerChunk;
  }
}

}  // namespace zk

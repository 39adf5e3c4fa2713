// One chunk of a class's objects: a relocatable block that holds up to
// `capacity` objects column by column (PAX).  Inside the block there are only
// offsets, never pointers, so the same bytes serve from the heap and from a
// memory-mapped database value, and ChunkView reads both the same way.
//
//   [0, 64)            ChunkHeader
//   tombstones         capacity bits: set for a removed object
//   presence           columnCount runs of capacity bits: set where a value is
//   summary            uint32_t removed rows, then per column uint32_t rows
//                      with a value (from format 2; kept by every change of
//                      a bit, so a reader of a complete column or of a chunk
//                      without tombstones need not read the bits)
//   values             column c: capacity cells of its width, at
//                      valuesOffset + capacity * prefix(c), 8-byte aligned
//   texts              each text's characters and a NUL character, aligned to
//                      its character width; a text column holds the text's
//                      offset in this area
//
// capacity is a power of two, at least 8, so every bit run is whole bytes and
// every column starts 8-byte aligned.  All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zkernel/limits.h"

namespace zk {

constexpr uint32_t chunkMagic = 0x4843'4b5a;  // "ZKCH"
constexpr uint32_t chunkFormat = 2;
// The first format, without the summary: still read, and kept as it is by
// the changes a writer makes to it, since its readers look at the bits.
constexpr uint32_t chunkFormatWithoutSummary = 1;
constexpr uint32_t maxChunkRows = uint32_t{1} << kChunkRowsShift;

struct ChunkHeader {
  uint32_t magic;
  uint32_t format;
  uint32_t columnCount;
  uint32_t capacity;
  uint32_t rowCount;
  uint32_t rowWidth;   // bytes of one object's values over all columns
  uint64_t textUsed;   // bytes used of the text area
  uint64_t textBytes;  // size of the text area
  uint64_t blockBytes;
  uint8_t reserved[16];
};
static_assert(sizeof(ChunkHeader) == 64);

// Where the parts of a chunk with this shape lie.
struct ChunkGeometry {
  uint32_t capacity = 0;
  uint32_t columnCount = 0;
  uint32_t rowWidth = 0;
  bool summarised = true;  // false for a chunk of the first format

  static constexpr uint64_t tombstoneOffset() { return sizeof(ChunkHeader); }
  uint64_t bitBytes() const { return capacity / 8; }
  uint64_t presenceOffset() const { return tombstoneOffset() + bitBytes(); }
  uint64_t summaryOffset() const { return presenceOffset() + uint64_t{columnCount} * bitBytes(); }
  uint64_t summaryBytes() const { return summarised ? 4 * (uint64_t{columnCount} + 1) : 0; }
  uint64_t valuesOffset() const { return (summaryOffset() + summaryBytes() + 7) / 8 * 8; }
  uint64_t textOffset() const { return valuesOffset() + uint64_t{capacity} * rowWidth; }
};

inline bool bitAt(const uint8_t* bits, uint64_t index) {
  return (bits[index / 8] >> (index % 8)) & 1U;
}

// Set bits among the first `count` of bits (bits past count are not
// counted: in a damaged file they may be set).  Eight bytes at a time by
// halving sums: the baseline x86-64 has no popcount instruction, and the
// library's popcount is a call per value, which made checking a database's
// chunk summaries a good part of a query's start.
inline uint32_t countSetBits(const uint8_t* bits, uint32_t count) {
  uint64_t set = 0;
  const uint32_t wholeBytes = count / 8;
  uint32_t byte = 0;
  for (; byte + 8 <= wholeBytes; byte += 8) {
    uint64_t word;
    std::memcpy(&word, bits + byte, sizeof word);
    word -= (word >> 1) & 0x5555555555555555ULL;
    word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    set += (word * 0x0101010101010101ULL) >> 56;
  }
  for (uint64_t bit = uint64_t{byte} * 8; bit < count; ++bit) set += bitAt(bits, bit) ? 1 : 0;
  return static_cast<uint32_t>(set);
}

// A chunk as its readers see it: the block and the offsets its header gives,
// taken once so that reading one value is a few additions.
struct ChunkView {
  const uint8_t* block = nullptr;
  uint32_t capacity = 0;
  uint32_t rowCount = 0;
  const uint8_t* tombstones = nullptr;
  const uint8_t* presence = nullptr;
  const uint8_t* values = nullptr;
  const uint8_t* texts = nullptr;
  const uint8_t* summary = nullptr;  // null for a chunk of the first format

  // Null when the block is not a whole chunk of this shape (a damaged file).
  static bool over(const uint8_t* block, uint64_t size, uint32_t columnCount, uint32_t rowWidth,
                   ChunkView& view);
  // Whether the summary counts what the bits hold (true without a summary):
  // a reader trusts it instead of the bits, so a file's is checked once.
  bool summaryHolds(uint32_t columnCount) const;

  bool removed(uint32_t row) const { return bitAt(tombstones, row); }
  bool present(uint32_t column, uint32_t row) const {
    return bitAt(presence + uint64_t{column} * (capacity / 8), row);
  }
  const uint8_t* presenceOf(uint32_t column) const {
    return presence + uint64_t{column} * (capacity / 8);
  }
  // Whether every row has a value in column, and whether no row is removed,
  // as the summary tells without reading the bits (false when there is no
  // summary: the bits then say).  Read from the block, not kept in the view,
  // since a writer changes them without taking a fresh view.
  bool complete(uint32_t column) const {
    return summary != nullptr && summaryWord(1 + column) == rowCount;
  }
  bool noneRemoved() const { return summary != nullptr && summaryWord(0) == 0; }
  uint32_t summaryWord(uint64_t index) const {
    uint32_t word = 0;
    std::memcpy(&word, summary + index * sizeof word, sizeof word);
    return word;
  }
  const uint8_t* columnValues(uint32_t prefix) const {
    return values + uint64_t{capacity} * prefix;
  }
  const uint8_t* cell(uint32_t prefix, uint32_t width, uint32_t row) const {
    return columnValues(prefix) + uint64_t{row} * width;
  }
  // The text a text column's cell designates.
  const uint8_t* textAt(const uint8_t* cellBytes) const {
    uint32_t offset = 0;
    std::memcpy(&offset, cellBytes, sizeof offset);
    return texts + offset;
  }
};

}  // namespace zk

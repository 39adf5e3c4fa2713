/*
 * Checks, builds and grows chunk blocks: one run of memory holding a header, removal bits,
 * presence bits and values per column, optional bit counts, and texts at the end. ChunkView::over
 * tests a block's header against its size before pointing into it, while HeapChunk owns a block
 * and writes to it. Adding a row or a text may go through reallocate, which builds a larger block
 * and then swaps it in, so pointers into the chunk taken earlier become stale. The header travels
 * with the block and is the sole record of its shape, from which geometry() works out the offsets
 * again.
 */
#include "heapchunk.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

namespace zk {

bool ChunkView::over(const uint8_t* block, uint64_t size, uint32_t columnCount, uint32_t rowWidth,
                     ChunkView& view) {
  if (block == nullptr || size < sizeof(ChunkHeader)) return false;
  ChunkHeader header;
  std::memcpy(&header, block, sizeof header);
  if (header.magic != chunkMagic ||
      (header.format != chunkFormat && header.format != chunkFormatWithoutSummary))
    return false;
  if (header.columnCount != columnCount || header.rowWidth != rowWidth) return false;
  uint32_t capacity = header.capacity;
  // Clearing the lowest set bit must leave zero, so only powers of two pass: 96 & 95 is 64 and is
  // refused, 128 & 127 is 0.
  if (capacity < kMinChunkRows || capacity > maxChunkRows || (capacity & (capacity - 1)) != 0)
    return false;
  if (header.rowCount > capacity || header.blockBytes != size) return false;
  ChunkGeometry shape{capacity, columnCount, rowWidth, header.format == chunkFormat};
  // The first test must come before the subtraction, which would otherwise wrap around for a block
  // shorter than its fixed part. The text area has to fill the rest of the block exactly.
  if (shape.textOffset() > size || header.textBytes != size - shape.textOffset() ||
      header.textUsed > header.textBytes)
    return false;
  view.block = block;
  view.capacity = capacity;
  view.rowCount = header.rowCount;
  view.tombstones = block + ChunkGeometry::tombstoneOffset();
  view.presence = block + shape.presenceOffset();
  view.values = block + shape.valuesOffset();
  view.texts = block + shape.textOffset();
  view.summary = shape.summarised ? block + shape.summaryOffset() : nullptr;
  return true;
}

// Word 0 counts the removed rows and word 1 + c the present values of column c. A block without a
// summary has nothing to contradict and passes.
bool ChunkView::summaryHolds(uint32_t columnCount) const {
  if (summary == nullptr) return true;
  if (summaryWord(0) != countSetBits(tombstones, rowCount)) return false;
  for (uint32_t c = 0; c < columnCount; ++c)
    if (summaryWord(1 + c) != countSetBits(presenceOf(c), rowCount)) return false;
  return true;
}

void ChunkBlockRelease::operator()(uint8_t* block) const {
  if (regions != nullptr)
    regions->release(block);
  else
    delete[] block;
}

// A null from the regions falls through to the heap, but bad_alloc from them ends in an empty
// Block. The zeroed flag acts on the heap path only.
HeapChunk::Block HeapChunk::allocate(uint64_t bytes, bool zeroed) {
  if (ChunkRegions* regions = storeChunkRegions()) {
    try {
      if (uint8_t* block = regions->allocate(bytes))
        return Block(block, ChunkBlockRelease{regions});
    } catch (const std::bad_alloc&) {
      return Block();
    }
  }
  return Block(zeroed ? new (std::nothrow) uint8_t[bytes]() : new (std::nothrow) uint8_t[bytes]);
}

ChunkGeometry HeapChunk::geometry() const {
  const ChunkHeader* h = header();
  return ChunkGeometry{h->capacity, h->columnCount, h->rowWidth, h->format == chunkFormat};
}

// Row count, used text and the bit runs are not written here; they start at zero because a zeroed
// block is asked for.
bool HeapChunk::create(uint32_t capacity, uint32_t columnCount, uint32_t rowWidth,
                       uint64_t textBytes) {
  ChunkGeometry shape{capacity, columnCount, rowWidth};
  textBytes = std::min<uint64_t>(textBytes, kMaxChunkTextBytes);
  uint64_t bytes = shape.textOffset() + textBytes;
  block_ = allocate(bytes, true);
  if (!block_) return false;
  ChunkHeader* h = header();
  h->magic = chunkMagic;
  h->format = chunkFormat;
  h->columnCount = columnCount;
  h->capacity = capacity;
  h->rowWidth = rowWidth;
  h->textBytes = textBytes;
  h->blockBytes = bytes;
  return true;
}

bool HeapChunk::adopt(const uint8_t* block, uint64_t size) {
  // Needs no zeroing, as the copy overwrites the whole block. The format comes along too, so a
  // chunk adopted without a summary stays without one.
  block_ = allocate(size, false);
  if (!block_) return false;
  std::memcpy(block_.get(), block, size);
  return true;
}

// A new block of that capacity and text area, with every column and bit run
// moved to its place in the new geometry.
bool HeapChunk::reallocate(uint32_t capacity, uint64_t textBytes, const uint32_t* widths) {
  ChunkGeometry from = geometry();
  ChunkGeometry to{capacity, from.columnCount, from.rowWidth, from.summarised};
  uint64_t bytes = to.textOffset() + textBytes;
  Block grown = allocate(bytes, true);
  if (!grown) return false;
  const uint8_t* old = block_.get();
  uint8_t* now = grown.get();
  // With the capacity unchanged, everything before the texts keeps its offset and one copy moves
  // it all; widths is then not read.
  if (capacity == from.capacity) {
    std::memcpy(now, old, from.textOffset());
  } else {
    std::memcpy(now, old, sizeof(ChunkHeader) + from.bitBytes());
    for (uint32_t c = 0; c < from.columnCount; ++c)
      std::memcpy(now + to.presenceOffset() + c * to.bitBytes(),
                  old + from.presenceOffset() + c * from.bitBytes(), from.bitBytes());
    std::memcpy(now + to.summaryOffset(), old + from.summaryOffset(), from.summaryBytes());
    // Column c starts at the summed widths of the columns before it times the capacity. With
    // widths 4 and 8, growing from 64 to 128 rows moves the second column from byte 256 to byte
    // 512 of the values.
    uint64_t prefix = 0;
    for (uint32_t c = 0; c < from.columnCount; ++c) {
      std::memcpy(now + to.valuesOffset() + prefix * capacity,
                  old + from.valuesOffset() + prefix * from.capacity,
                  uint64_t{widths[c]} * from.capacity);
      prefix += widths[c];
    }
  }
  std::memcpy(now + to.textOffset(), old + from.textOffset(), header()->textUsed);
  // The old block is released only here, after the last copy from it, so a failed allocation above
  // leaves the chunk as it was.
  block_ = std::move(grown);
  ChunkHeader* h = header();
  h->capacity = capacity;
  h->textBytes = textBytes;
  h->blockBytes = bytes;
  return true;
}

bool HeapChunk::addRow(uint32_t maxRows, const uint32_t* widths) {
  ChunkHeader* h = header();
  if (h->rowCount == h->capacity) {
    // Doubling keeps the capacity a power of two, as ChunkView::over demands. With maxRows 256, a
    // chunk of 64 grows to 128 and 256, then refuses the next row.
    if (h->capacity >= maxRows) return false;
    if (!reallocate(h->capacity * 2, h->textBytes, widths)) return false;
    h = header();
  }
  ++h->rowCount;
  return true;
}

// The summary follows every bit that changes, so that it is exact whatever
// order the writers take.
void HeapChunk::countChange(uint64_t word, bool set) {
  const ChunkGeometry shape = geometry();
  if (!shape.summarised) return;
  uint8_t* at = block_.get() + shape.summaryOffset() + word * sizeof(uint32_t);
  uint32_t count = 0;
  std::memcpy(&count, at, sizeof count);
  count = set ? count + 1 : count - 1;
  std::memcpy(at, &count, sizeof count);
}

void HeapChunk::setRemoved(uint32_t row) {
  uint8_t& byte = block_[ChunkGeometry::tombstoneOffset() + row / 8];
  const auto mask = static_cast<uint8_t>(1U << (row % 8));
  // Returning early when the bit is already set keeps a repeated removal from being counted twice.
  // Row 10 is bit 2 of byte 1, mask 4.
  if ((byte & mask) != 0) return;
  byte = static_cast<uint8_t>(byte | mask);
  countChange(0, true);
}

void HeapChunk::setPresent(uint32_t column, uint32_t row, bool present) {
  ChunkGeometry shape = geometry();
  uint8_t& byte = block_[shape.presenceOffset() + column * shape.bitBytes() + row / 8];
  const auto mask = static_cast<uint8_t>(1U << (row % 8));
  // The count may move only when the bit really flips; clearing an absent value would otherwise
  // take the count below the true number.
  if (((byte & mask) != 0) == present) return;
  byte = present ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
  countChange(1 + uint64_t{column}, present);
}

// prefix is the summed width of the earlier columns, as in reallocate. Writing through the pointer
// does not mark the value present; setPresent does that.
uint8_t* HeapChunk::cell(uint32_t prefix, uint32_t width, uint32_t row) {
  ChunkGeometry shape = geometry();
  return block_.get() + shape.valuesOffset() + uint64_t{shape.capacity} * prefix +
         uint64_t{row} * width;
}

// size is in bytes, without the terminator. characters must not point into this chunk's own texts,
// since growing releases the old block before they are copied.
bool HeapChunk::appendText(const void* characters, size_t size, uint32_t unit, uint32_t& offset,
                           const uint32_t* widths) {
  ChunkHeader* h = header();
  // Rounds up to a multiple of unit, counted from the start of the text area: with 5 bytes used
  // and a unit of 4, the text starts at 8.
  uint64_t start = (h->textUsed + unit - 1) / unit * unit;
  uint64_t end = start + size + unit;
  if (end > kMaxChunkTextBytes) return false;
  if (end > h->textBytes) {
    // Grow by at least the fixed part, so that the copies of it stay in
    // proportion to the texts that caused them.
    uint64_t fixed = geometry().textOffset();
    // For an empty area, a fixed part of 1000 bytes and an end of 20, the candidates are 20, 0,
    // 500 and 256, so 500 is taken.
    uint64_t wanted = std::max({end, h->textBytes * 2, h->textBytes + fixed / 2, uint64_t{256}});
    wanted = std::min<uint64_t>(wanted, kMaxChunkTextBytes);
    if (!reallocate(h->capacity, wanted, widths)) return false;
    h = header();
  }
  uint8_t* at = block_.get() + geometry().textOffset() + start;
  if (size > 0) std::memcpy(at, characters, size);
  std::memset(at + size, 0, unit);
  offset = static_cast<uint32_t>(start);
  h->textUsed = end;
  return true;
}

void HeapChunk::shrinkToFit(const uint32_t* widths) {
  const ChunkHeader* h = header();
  // A failed reallocation is harmless to the contents: the chunk just keeps its larger block.
  if (h->textBytes > h->textUsed) reallocate(h->capacity, h->textUsed, widths);
}

// Works because the texts come last: a block of 5000 bytes with 300 of 1000 text bytes used needs
// 4300.
uint64_t HeapChunk::fittedBytes(const uint8_t* block) {
  ChunkHeader header;
  std::memcpy(&header, block, sizeof header);
  return header.blockBytes - header.textBytes + header.textUsed;
}

void HeapChunk::copyFitted(const uint8_t* block, uint8_t* into) {
  const uint64_t bytes = fittedBytes(block);
  std::memcpy(into, block, bytes);
  ChunkHeader header;
  std::memcpy(&header, into, sizeof header);
  // Both sizes must be rewritten together, or ChunkView::over would reject the shortened copy.
  header.textBytes = header.textUsed;
  header.blockBytes = bytes;
  std::memcpy(into, &header, sizeof header);
}

// Needs a block, as the header is read first. The column count and row width come from that same
// header, so those two comparisons hold by construction.
ChunkView HeapChunk::view() const {
  ChunkView view;
  const ChunkHeader* h = header();
  ChunkView::over(block_.get(), h->blockBytes, h->columnCount, h->rowWidth, view);
  return view;
}

}  // namespace zk

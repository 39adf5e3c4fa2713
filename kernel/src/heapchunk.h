// A chunk block that the store owns on the heap and writes: rows are added
// at the end, texts appended to the text area.  The block grows by copying
// (a first chunk starts small, so that a class with few objects costs little;
// the text area grows as texts arrive), so its address changes: after any
// change the owner takes a fresh view().  Large blocks come from the store's
// regions (chunkregions.h), small ones from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chunk.h"
#include "chunkregions.h"

namespace zk {

// Gives a chunk block back to where it came from: the store's regions, or
// the heap when regions is null.
struct ChunkBlockRelease {
  ChunkRegions* regions = nullptr;
  void operator()(uint8_t* block) const;
};

class HeapChunk {
 public:
  // False when the allocation fails.  textBytes: room for texts made at
  // once, so that a writer that knows about what its rows hold does not
  // grow the block by copying.
  bool create(uint32_t capacity, uint32_t columnCount, uint32_t rowWidth, uint64_t textBytes = 0);

  // No block: a chunk of a database file the store has not changed.
  bool empty() const { return !block_; }
  uint32_t capacity() const { return header()->capacity; }
  uint32_t rowCount() const { return header()->rowCount; }
  uint64_t textUsed() const { return header()->textUsed; }
  uint64_t textRoom() const { return header()->textBytes; }
  // A copy of a whole chunk block (checked by ChunkView::over before).
  bool adopt(const uint8_t* block, uint64_t size);
  // Adds a row without values; false when it cannot (full at maxRows, or no
  // memory for a larger block).  widths: the bytes of each column's cells, in
  // column order, which moving the columns to a larger capacity needs.
  bool addRow(uint32_t maxRows, const uint32_t* widths);
  void setRemoved(uint32_t row);
  void setPresent(uint32_t column, uint32_t row, bool present);
  uint8_t* cell(uint32_t prefix, uint32_t width, uint32_t row);
  // Appends characters and a NUL character of `unit` bytes, aligned to unit;
  // the text's offset, or false when the area would pass 4 GiB or memory
  // runs out.
  bool appendText(const void* characters, size_t size, uint32_t unit, uint32_t& offset,
                  const uint32_t* widths);
  // Gives back the room a full chunk will not use any more.
  void shrinkToFit(const uint32_t* widths);
  // The bytes of a block as shrinkToFit would leave it: the text area cut to
  // its used part.  copyFitted writes those bytes, header adjusted, into
  // `into`, so that a block can be copied out once without being shrunk
  // first; both read only the block, which another thread may therefore copy
  // while its owner moves the HeapChunk.
  static uint64_t fittedBytes(const uint8_t* block);
  static void copyFitted(const uint8_t* block, uint8_t* into);

  ChunkView view() const;
  const uint8_t* bytes() const { return block_.get(); }
  // Whether the block lies in the store's regions rather than on the heap.
  bool inRegion() const { return block_.get_deleter().regions != nullptr; }
  uint64_t size() const { return header()->blockBytes; }

 private:
  ChunkHeader* header() const { return reinterpret_cast<ChunkHeader*>(block_.get()); }
  ChunkGeometry geometry() const;
  bool reallocate(uint32_t capacity, uint64_t textBytes, const uint32_t* widths);
  void countChange(uint64_t summaryWord, bool set);

  using Block = std::unique_ptr<uint8_t[], ChunkBlockRelease>;
  static Block allocate(uint64_t bytes, bool zeroed);

  Block block_;
};

}  // namespace zk

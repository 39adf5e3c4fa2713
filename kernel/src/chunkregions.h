// The store's own allocator for large chunk blocks: blocks carved from
// regions that start on a 2 MB boundary, so that once the store is large the
// regions can be given 2 MB pages (see kRegionBlockBytes for why and when).
// A block that grows or shrinks is allocated anew and the old one given back,
// as on the heap; given-back room is reused, first the best-fitting piece.
// The regions go with the allocator, and all but the first as soon as no
// block is left in them, so memory follows the data.  Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zk {

class ChunkRegions {
 public:
  ChunkRegions() = default;
  ChunkRegions(const ChunkRegions&) = delete;
  ChunkRegions& operator=(const ChunkRegions&) = delete;
  ~ChunkRegions();

  // Zeroed bytes, or null when the block is too small for a region or the
  // system gives no more regions: the caller then takes the heap.  Throws
  // std::bad_alloc, the allocator unchanged, when its own bookkeeping finds
  // no memory.
  uint8_t* allocate(uint64_t bytes);
  // Gives back a block that allocate returned; needs no memory.
  void release(uint8_t* block) noexcept;
  // Whether the block lies in one of the regions (the heap's do not).
  bool holds(const uint8_t* block) const;
  uint64_t liveBytes() const;
  uint64_t mappedBytes() const;
  // Whether the regions have been asked for 2 MB pages.
  bool huge() const;

 private:
  struct Region {
    uint8_t* base;
    uint64_t bytes;
  };
  using Pieces = std::map<uint8_t*, uint64_t>;
  uint8_t* takeFree(uint64_t bytes);
  uint8_t* takeFresh(uint64_t bytes);
  bool addRegion(uint64_t atLeast);
  void giveBack(Pieces::node_type piece) noexcept;
  void adviseHuge();
  void dropRegionsButFirst() noexcept;

  mutable std::mutex mutex_;
  std::vector<Region> regions_;
  uint8_t* fresh_ = nullptr;  // never used bytes of the last region, up to freshEnd_
  uint8_t* freshEnd_ = nullptr;
  Pieces free_;  // given-back pieces by address, adjacent ones merged
  Pieces live_;  // blocks handed out, with their rounded size
  uint64_t liveBytes_ = 0;
  uint64_t mappedBytes_ = 0;
  bool huge_ = false;
};

// The store's allocator while the store lives, else null.
ChunkRegions* storeChunkRegions();

}  // namespace zk

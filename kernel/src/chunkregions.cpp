#include "chunkregions.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "zkernel/limits.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_REGIONS_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZK_REGIONS_POISON 1
#endif
#ifdef ZK_REGIONS_POISON
#include <sanitizer/asan_interface.h>
#define ZK_POISON(at, bytes) ASAN_POISON_MEMORY_REGION(at, bytes)
#define ZK_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION(at, bytes)
#else
#define ZK_POISON(at, bytes) ((void)(at), (void)(bytes))
#define ZK_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

namespace zk {

namespace {

// Blocks start on a cache line, so that a block's columns keep the
// alignment they have on the heap and no two blocks share a line.
constexpr uint64_t kBlockAlignment = 64;

uint64_t roundUp(uint64_t bytes, uint64_t to) { return (bytes + to - 1) / to * to; }

// An anonymous mapping of `bytes` starting on a 2 MB boundary: mapped with
// room to spare, the ends outside the boundary given back.
uint8_t* mapAligned(uint64_t bytes) {
  const uint64_t spare = bytes + kHugePageBytes;
  void* mapped = mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(mapped);
  auto address = reinterpret_cast<uintptr_t>(start);
  uint8_t* aligned = start + (roundUp(address, kHugePageBytes) - address);
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  uint8_t* end = aligned + bytes;
  if (end < start + spare) munmap(end, static_cast<size_t>(start + spare - end));
  return aligned;
}

// Before the blocks had regions they reused the heap room that a loader's
// buffers gave back; now that room would stay with the heap (glibc keeps a
// freed top of the heap once its trim threshold has grown) and add to the
// store's own.  So whenever the store takes more memory from the system, the
// heap first gives its unused room back: a few times for a store of any
// size, each a walk of the heap's free lists.
void giveBackHeapRoom() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void adviseHugePages(uint8_t* at, uint64_t bytes) {
#ifdef MADV_HUGEPAGE
  // Only a hint: where 2 MB pages are off or none is free, the region keeps
  // small pages and nothing else changes.
  madvise(at, bytes, MADV_HUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

}  // namespace

ChunkRegions::~ChunkRegions() {
  for (const Region& region : regions_) munmap(region.base, region.bytes);
}

uint8_t* ChunkRegions::allocate(uint64_t bytes) {
  if (bytes < kRegionBlockBytes) return nullptr;
  const uint64_t size = roundUp(bytes, kBlockAlignment);
  std::lock_guard lock(mutex_);
  // The live entry's node is made before anything changes, so that a
  // failure to make it leaves the allocator as it was, and giving the block
  // back later needs no memory (it moves the node to the free pieces).
  Pieces entry;
  entry.emplace(nullptr, size);
  uint8_t* block = takeFree(size);
  if (block != nullptr) {
    ZK_UNPOISON(block, size);
    std::memset(block, 0, size);
  } else {
    block = takeFresh(size);  // zero from the system
    if (block == nullptr) return nullptr;
    ZK_UNPOISON(block, size);
  }
  Pieces::node_type node = entry.extract(entry.begin());
  if (node.empty()) return nullptr;  // never: entry holds one
  node.key() = block;
  live_.insert(std::move(node));
  liveBytes_ += size;
  if (!huge_ && liveBytes_ >= kHugeRegionThresholdBytes) adviseHuge();
  return block;
}

// The smallest given-back piece that holds the block, so that the large
// pieces a grown block leaves stay whole for the next large block.
uint8_t* ChunkRegions::takeFree(uint64_t bytes) {
  auto best = free_.end();
  for (auto piece = free_.begin(); piece != free_.end(); ++piece)
    if (piece->second >= bytes && (best == free_.end() || piece->second < best->second))
      best = piece;
  if (best == free_.end()) return nullptr;
  uint8_t* block = best->first;
  Pieces::node_type piece = free_.extract(best);
  if (!piece.empty() && piece.mapped() > bytes) {
    piece.key() = block + bytes;
    piece.mapped() -= bytes;
    free_.insert(std::move(piece));
  }
  return block;
}

uint8_t* ChunkRegions::takeFresh(uint64_t bytes) {
  if (static_cast<uint64_t>(freshEnd_ - fresh_) < bytes && !addRegion(bytes)) return nullptr;
  uint8_t* block = fresh_;
  fresh_ += bytes;
  return block;
}

// Each region as large as all before it, so that a store of any size has few
// regions, and no larger than kMaxRegionBytes, so that the last region's
// unused part stays small beside the data.
bool ChunkRegions::addRegion(uint64_t atLeast) {
  const uint64_t grown = std::clamp(mappedBytes_, kFirstRegionBytes, kMaxRegionBytes);
  const uint64_t bytes = roundUp(std::max(atLeast, grown), kHugePageBytes);
  // Room for the region and an entry for the last one's unused end (kept
  // for smaller blocks) first, so that a failure changes nothing.
  regions_.reserve(regions_.size() + 1);
  Pieces tail;
  if (freshEnd_ > fresh_) tail.emplace(fresh_, static_cast<uint64_t>(freshEnd_ - fresh_));
  giveBackHeapRoom();
  uint8_t* base = mapAligned(bytes);
  if (base == nullptr) return false;
  regions_.push_back({base, bytes});
  mappedBytes_ += bytes;
  ZK_POISON(base, bytes);
  if (huge_) adviseHugePages(base, bytes);
  if (!tail.empty()) giveBack(tail.extract(tail.begin()));
  fresh_ = base;
  freshEnd_ = base + bytes;
  return true;
}

// Merges the piece with the free ones next to it; the node is reused, so
// giving back needs no memory.
void ChunkRegions::giveBack(Pieces::node_type piece) noexcept {
  if (piece.empty()) return;
  auto next = free_.lower_bound(piece.key());
  if (next != free_.end() && next->first == piece.key() + piece.mapped()) {
    piece.mapped() += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == piece.key()) {
      before->second += piece.mapped();
      return;
    }
  }
  free_.insert(next, std::move(piece));
}

void ChunkRegions::release(uint8_t* block) noexcept {
  std::lock_guard lock(mutex_);
  auto found = live_.find(block);
  if (found == live_.end()) return;
  Pieces::node_type piece = live_.extract(found);
  if (piece.empty()) return;
  liveBytes_ -= piece.mapped();
  ZK_POISON(block, piece.mapped());
  giveBack(std::move(piece));
  if (liveBytes_ == 0) dropRegionsButFirst();
}

// An emptied store (a class cleared, a streamed query's batch done) keeps
// its first region for the next objects instead of mapping and faulting it
// again, and gives back the rest.
void ChunkRegions::dropRegionsButFirst() noexcept {
  if (regions_.empty() || free_.empty()) return;
  for (size_t r = 1; r < regions_.size(); ++r) munmap(regions_[r].base, regions_[r].bytes);
  regions_.resize(1);
  mappedBytes_ = regions_[0].bytes;
  Pieces::node_type whole = free_.extract(free_.begin());
  free_.clear();
  if (whole.empty()) return;
  whole.key() = regions_[0].base;
  whole.mapped() = regions_[0].bytes;
  free_.insert(std::move(whole));
  fresh_ = freshEnd_ = nullptr;
}

// Regions made before the store grew past the threshold are advised too:
// their pages faulted later come as 2 MB pages, the system may merge the
// ones already there.
void ChunkRegions::adviseHuge() {
  huge_ = true;
  for (const Region& region : regions_) adviseHugePages(region.base, region.bytes);
}

bool ChunkRegions::holds(const uint8_t* block) const {
  std::lock_guard lock(mutex_);
  return std::any_of(regions_.begin(), regions_.end(), [&](const Region& region) {
    return block >= region.base && block < region.base + region.bytes;
  });
}

uint64_t ChunkRegions::liveBytes() const {
  std::lock_guard lock(mutex_);
  return liveBytes_;
}

uint64_t ChunkRegions::mappedBytes() const {
  std::lock_guard lock(mutex_);
  return mappedBytes_;
}

bool ChunkRegions::huge() const {
  std::lock_guard lock(mutex_);
  return huge_;
}

}  // namespace zk

#include "qr/batch/columns.h"

#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "qr/limits.h"

namespace {

// Before every block's bytes: its size class, and its place in a store.
// Sixteen bytes, so that the column keeps the alignment the heap gives.
struct alignas(16) BlockHeader {
  BlockHeader* next;
  uint32_t sizeClass;  // log2 of the bytes it holds; past the largest: not kept
};

constexpr unsigned largestKeptClass = 20;  // 1 MB, far beyond a column of zqrLargestBatch

unsigned sizeClassOf(size_t bytes) {
  return bytes <= 16 ? 4U : static_cast<unsigned>(std::bit_width(bytes - 1));
}

// A thread's blocks, a list for each size class.
class ColumnStore {
 public:
  ~ColumnStore() {
    for (BlockHeader*& head : free_)
      while (head != nullptr) ::operator delete(std::exchange(head, head->next));
    gone() = true;
  }

  BlockHeader* take(unsigned sizeClass) {
    BlockHeader*& head = free_[sizeClass];
    if (head == nullptr) return nullptr;
    BlockHeader* block = std::exchange(head, head->next);
    keptBytes_ -= size_t{1} << sizeClass;
    return block;
  }

  bool keep(BlockHeader* block) {
    const size_t bytes = size_t{1} << block->sizeClass;
    if (keptBytes_ + bytes > zqrKeptColumnBytes) return false;
    block->next = std::exchange(free_[block->sizeClass], block);
    keptBytes_ += bytes;
    return true;
  }

  // Whether this thread's store was destroyed already (a column freed by
  // another thread-local object's destructor at thread exit): a plain flag,
  // which outlives every destructor.
  static bool& gone() {
    thread_local bool destroyed = false;
    return destroyed;
  }

 private:
  BlockHeader* free_[largestKeptClass + 1] = {};
  size_t keptBytes_ = 0;
};

ColumnStore* threadStore() {
  if (ColumnStore::gone()) return nullptr;
  thread_local ColumnStore store;
  return &store;
}

}  // namespace

void* zqrTakeColumnBytes(size_t bytes) {
  const unsigned sizeClass = sizeClassOf(bytes);
  BlockHeader* block = nullptr;
  if (sizeClass <= largestKeptClass) {
    if (ColumnStore* store = threadStore()) block = store->take(sizeClass);
  }
  const size_t held = sizeClass <= largestKeptClass ? size_t{1} << sizeClass : bytes;
  if (block == nullptr) {
    block = static_cast<BlockHeader*>(::operator new(sizeof(BlockHeader) + held));
    block->sizeClass = sizeClass;
  }
  void* column = block + 1;
  std::memset(column, 0, bytes);
  return column;
}

void zqrColumnRelease::operator()(void* bytes) const noexcept {
  if (bytes == nullptr) return;
  BlockHeader* block = static_cast<BlockHeader*>(bytes) - 1;
  if (block->sizeClass <= largestKeptClass) {
    if (ColumnStore* store = threadStore(); store != nullptr && store->keep(block)) return;
  }
  ::operator delete(block);
}

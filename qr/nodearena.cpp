#include "qr/nodearena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "qr/limits.h"
#include "qr/parsestate.h"

struct zqrNodeBlock {
  zqrNodeBlock* previous;
};

namespace {

constexpr size_t alignment = alignof(std::max_align_t);

constexpr size_t roundedUp(size_t bytes) { return (bytes + alignment - 1) & ~(alignment - 1); }

// Each node is preceded by where its memory came from, so that delete (which
// runs after the parse, without its state) knows whether to free it.  The
// prefix keeps the node aligned.
enum class Origin : uintptr_t { heap, arena };
constexpr size_t prefixBytes = roundedUp(sizeof(Origin));
constexpr size_t blockHeaderBytes = roundedUp(sizeof(zqrNodeBlock));

void* markedNode(void* memory, Origin origin) {
  *static_cast<Origin*>(memory) = origin;
  return static_cast<char*>(memory) + prefixBytes;
}

}  // namespace

void* zqrNodeArena::allocate(size_t bytes) {
  bytes = roundedUp(bytes);
  if (bytes > static_cast<size_t>(end_ - next_)) {
    // Blocks double from the first, so that a long predicate takes few of
    // them and a short one little memory; a node larger than that gets a
    // block of its own size.
    blockBytes_ = blockBytes_ == 0 ? zqrNodeBlockFirstBytes
                                   : std::min(blockBytes_ * 2, zqrNodeBlockMostBytes);
    const size_t size = std::max(blockBytes_, blockHeaderBytes + bytes);
    auto* block = static_cast<zqrNodeBlock*>(::operator new(size));
    block->previous = blocks_;
    blocks_ = block;
    next_ = reinterpret_cast<char*>(block) + blockHeaderBytes;
    end_ = reinterpret_cast<char*>(block) + size;
  }
  void* memory = next_;
  next_ += bytes;
  return memory;
}

void zqrFreeNodeBlocks(zqrNodeBlock*& blocks) noexcept {
  while (blocks != nullptr) {
    zqrNodeBlock* previous = blocks->previous;
    ::operator delete(blocks);
    blocks = previous;
  }
}

void* zqrAllocateNode(size_t bytes) {
  if (parseNodeArena != nullptr)
    return markedNode(parseNodeArena->allocate(prefixBytes + bytes), Origin::arena);
  return markedNode(::operator new(prefixBytes + bytes), Origin::heap);
}

void zqrReleaseNode(void* node) noexcept {
  if (node == nullptr) return;
  void* memory = static_cast<char*>(node) - prefixBytes;
  if (*static_cast<Origin*>(memory) == Origin::heap) ::operator delete(memory);
}

char* zqrCopyNodeText(const char* text, size_t length) {
  auto* copy = static_cast<char*>(zqrAllocateNode(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void zqrReleaseNodeText(char* copy) noexcept { zqrReleaseNode(copy); }

// Memory for the nodes of one query's tree.  A parse builds its nodes one
// after the other and the query releases them all at once, so they are cut
// from a few blocks instead of a heap allocation each; the blocks are freed
// with the tree.  Nodes keep their destructors, which still run one by one
// (they release what a node owns besides its memory), and a node made
// outside a parse (tests, tools) comes from the heap as before.
#pragma once

#include <cstddef>

// One block of node memory; the query holds the newest, which links to the
// one before it.
struct zqrNodeBlock;

// Hands out memory during one parse, adding the blocks it takes to the list
// a query holds.
class zqrNodeArena {
 public:
  explicit zqrNodeArena(zqrNodeBlock*& blocks) : blocks_(blocks) {}
  zqrNodeArena(const zqrNodeArena&) = delete;
  zqrNodeArena& operator=(const zqrNodeArena&) = delete;

  // bytes of storage aligned for any node; throws std::bad_alloc when no
  // block can be had.
  void* allocate(size_t bytes);

 private:
  zqrNodeBlock*& blocks_;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t blockBytes_ = 0;  // of the block taken last
};

// Frees every block of the list, which leaves it empty.  The nodes in them
// must have been destroyed.
void zqrFreeNodeBlocks(zqrNodeBlock*& blocks) noexcept;

// What the nodes' operator new and delete do (qr/tree/value.h): from the
// running parse's arena when there is one (parseNodeArena), else from the
// heap; a release is a no-op for arena memory, whose block goes with the tree.
void* zqrAllocateNode(size_t bytes);
void zqrReleaseNode(void* node) noexcept;

// A NUL-terminated copy of length characters of text that a node keeps for
// its life, allocated as nodes are; zqrReleaseNodeText gives it back.
char* zqrCopyNodeText(const char* text, size_t length);
void zqrReleaseNodeText(char* copy) noexcept;

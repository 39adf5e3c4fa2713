// Heap storage of the kernel's arrays and the report of a bad index.
#include "zkernel/varray.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Byte 1 of a heap block's header records the room the block has, as
// log2(capacity) + 1; 0 says the block has room for its count exactly (as a
// copied block has).  Appending one at a time then stays cheap.
constexpr size_t headerSize = 8;
constexpr size_t capacityByte = 1;
constexpr uint32_t minimumCapacity = 4;

uint32_t capacityOf(const unsigned char* block, uint32_t count) {
  if (!block || block[capacityByte] == 0) return block ? count : 0;
  return uint32_t{1} << (block[capacityByte] - 1);
}

}  // namespace

extern "C" {

void* zpiResizeHeapVArray(void* block, uint32_t oldCount, uint32_t newCount, uint32_t elementSize) {
  auto* old = static_cast<unsigned char*>(block);
  if (newCount == 0) {
    zpiFree(old);
    return nullptr;
  }
  const uint32_t capacity = capacityOf(old, oldCount);
  // Keep the block while it fits and is not mostly empty.
  if (newCount <= capacity && newCount > capacity / 4) return old;
  // Counts beyond 2^31 have no power of two above them: room for exactly the count.
  const bool exact = newCount > (uint32_t{1} << 31);
  const uint32_t newCapacity =
      exact ? newCount : std::max(minimumCapacity, std::bit_ceil(newCount));
  auto* resized =
      static_cast<unsigned char*>(zpiMalloc(headerSize + size_t{newCapacity} * elementSize));
  if (!resized) return newCount <= capacity ? old : nullptr;
  std::memset(resized, 0, headerSize);
  if (old) {
    std::memcpy(resized, old, headerSize + size_t{std::min(oldCount, newCount)} * elementSize);
  }
  resized[capacityByte] = exact ? 0 : static_cast<unsigned char>(std::countr_zero(newCapacity) + 1);
  zpiFree(old);
  return resized;
}

void* zpiBadArrayIndex(uint32_t /*count*/, uint32_t /*index*/) {
  alignas(16) static thread_local unsigned char scratch[zpiBadIndexScratchSize];
  zzSignal(2, zpieBadArrayIndex, nullptr);
  std::memset(scratch, 0, sizeof scratch);
  return scratch;
}

}  // extern "C"

const zzError zpieBadArrayIndex = {4102, "array index out of range"};

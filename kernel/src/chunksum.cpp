#include "chunksum.h"

#include <xxhash.h>

#include <cstddef>
#include <cstring>

#include "chunk.h"

namespace zk {
namespace {

constexpr uint32_t sumKindXxh3 = 1;
constexpr size_t sumAt = offsetof(ChunkHeader, reserved);
constexpr size_t kindAt = sumAt + sizeof(uint64_t);
static_assert(kindAt + sizeof(uint32_t) <= sizeof(ChunkHeader));

// The header up to its reserved bytes seeds the sum of the rest: no field
// of the header that readers use is left out.
uint64_t sumOf(const uint8_t* block, uint64_t size) {
  const XXH64_hash_t seed = XXH3_64bits(block, sumAt);
  return XXH3_64bits_withSeed(block + sizeof(ChunkHeader), size - sizeof(ChunkHeader), seed);
}

}  // namespace

void sealChunk(uint8_t* block, uint64_t size) {
  const uint64_t sum = sumOf(block, size);
  std::memcpy(block + sumAt, &sum, sizeof sum);
  std::memcpy(block + kindAt, &sumKindXxh3, sizeof sumKindXxh3);
}

ChunkSum checkChunk(const uint8_t* block, uint64_t size) {
  if (size < sizeof(ChunkHeader)) return ChunkSum::damaged;
  uint32_t kind = 0;
  uint64_t sum = 0;
  std::memcpy(&kind, block + kindAt, sizeof kind);
  std::memcpy(&sum, block + sumAt, sizeof sum);
  if (kind == 0 && sum == 0) return ChunkSum::absent;
  if (kind != sumKindXxh3) return ChunkSum::damaged;
  return sumOf(block, size) == sum ? ChunkSum::intact : ChunkSum::damaged;
}

}  // namespace zk

// The store's regions for large chunk blocks: what a block gets (zeroed,
// aligned, its own), how given-back room is reused and merged, when the
// regions are asked for 2 MB pages, and that an emptied allocator keeps no
// more than its first region.
#include "chunkregions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "zkernel/limits.h"

namespace {

using zk::ChunkRegions;

constexpr uint64_t kBlock = zk::kRegionBlockBytes;

bool allZero(const uint8_t* block, uint64_t bytes) {
  return std::all_of(block, block + bytes, [](uint8_t b) { return b == 0; });
}

TEST(ChunkRegions, SmallBlocksAreLeftToTheHeap) {
  ChunkRegions regions;
  EXPECT_EQ(regions.allocate(kBlock - 1), nullptr);
  EXPECT_EQ(regions.mappedBytes(), 0u);
}

TEST(ChunkRegions, ABlockGivenBackIsReusedZeroedAndMergedWithItsNeighbours) {
  ChunkRegions regions;
  uint8_t* first = regions.allocate(kBlock);
  uint8_t* second = regions.allocate(kBlock);
  uint8_t* third = regions.allocate(kBlock);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % zk::kHugePageBytes, 0u);
  EXPECT_TRUE(regions.holds(second));
  std::memset(first, 0xab, kBlock);
  std::memset(second, 0xcd, kBlock);
  regions.release(first);
  regions.release(second);
  // The two pieces side by side hold a block of both their sizes, in place,
  // and it comes back zeroed although both were written.
  uint8_t* both = regions.allocate(2 * kBlock);
  EXPECT_EQ(both, first);
  EXPECT_TRUE(allZero(both, 2 * kBlock));
  EXPECT_EQ(regions.liveBytes(), 3 * kBlock);
  regions.release(both);
  regions.release(third);
  EXPECT_EQ(regions.liveBytes(), 0u);
}

TEST(ChunkRegions, ABlockLargerThanARegionGetsOneOfItsOwn) {
  ChunkRegions regions;
  const uint64_t bytes = zk::kMaxRegionBytes + kBlock + 1;
  uint8_t* block = regions.allocate(bytes);
  ASSERT_NE(block, nullptr);
  block[bytes - 1] = 1;  // the whole block is there
  EXPECT_GE(regions.mappedBytes(), bytes);
  regions.release(block);
}

TEST(ChunkRegions, HugePagesAreAskedOnlyPastTheThresholdAndRegionsGoWhenEmptied) {
  ChunkRegions regions;
  std::vector<uint8_t*> blocks;
  const uint64_t blockBytes = 256 << 10;
  while (regions.liveBytes() + blockBytes < zk::kHugeRegionThresholdBytes) {
    blocks.push_back(regions.allocate(blockBytes));
    ASSERT_NE(blocks.back(), nullptr);
  }
  EXPECT_FALSE(regions.huge()) << "a small store pays for 2 MB pages";
  for (int i = 0; i < 40; ++i) blocks.push_back(regions.allocate(blockBytes));
  EXPECT_TRUE(regions.huge());
  const uint64_t mapped = regions.mappedBytes();
  EXPECT_LE(mapped, regions.liveBytes() * 2);
  for (uint8_t* block : blocks) regions.release(block);
  EXPECT_LE(regions.mappedBytes(), zk::kFirstRegionBytes);
  // What is kept serves the next blocks, zeroed.
  uint8_t* again = regions.allocate(blockBytes);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(regions.holds(again));
  EXPECT_TRUE(allZero(again, blockBytes));
  regions.release(again);
}

}  // namespace

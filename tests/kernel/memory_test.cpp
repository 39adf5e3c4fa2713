/*
 * Checks string copies, zero-sized blocks and the switch that makes chosen allocations fail. That
 * switch stays set between calls, so the fixture resets it after each test.
 */
#include "zkernel/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { zk::resetAllocationFailures(); }
};

TEST_F(MemoryTest, StrdupCopiesOrGivesNull) {
  const char text[] = "pattern\xC3\xA9";
  char* copy = zz_strdup(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  zosFree(copy);

  EXPECT_EQ(zz_strdup(nullptr), nullptr);
  char* empty = zz_strdup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], '\0');
  zosFree(empty);
  zosFree(nullptr);
}

TEST_F(MemoryTest, MallocOfZeroBytesStillGivesABlock) {
  void* block = zpiMalloc(0);
  EXPECT_NE(block, nullptr);
  zpiFree(block);
  EXPECT_TRUE(zosvMallocEnabled);
}

TEST_F(MemoryTest, InjectedFailuresHitTheRequestedAllocations) {
  // Lets one allocation through and then fails two: "a" succeeds, the 8 bytes and "b" fail, "c"
  // succeeds. zpiMalloc and zz_strdup draw on the same count.
  zk::failAllocations(2, 1);
  char* skipped = zz_strdup("a");
  void* failedMalloc = zpiMalloc(8);
  char* failedCopy = zz_strdup("b");
  char* afterwards = zz_strdup("c");

  EXPECT_NE(skipped, nullptr);
  EXPECT_EQ(failedMalloc, nullptr);
  EXPECT_EQ(failedCopy, nullptr);
  EXPECT_NE(afterwards, nullptr);
  zosFree(skipped);
  zosFree(afterwards);

  // None of these five failures is used up before the reset, so the next allocation succeeds only
  // if the reset cancels them.
  zk::failAllocations(5);
  zk::resetAllocationFailures();
  void* block = zpiMalloc(8);
  EXPECT_NE(block, nullptr);
  zpiFree(block);
}

}  // namespace

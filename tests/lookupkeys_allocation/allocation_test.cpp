// Building a lookup key when an allocation fails: the failure passes on, the
// thread's error handler is back in place, and what the key holds is all that
// remains to release.  This file replaces the program's allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "lookupkeys/keytest.h"

namespace {

// Tracks how many blocks the replaced operators new and delete have outstanding, and makes one
// chosen allocation throw. The test sets failAfter to 0, 1, 2 and so on around a single
// addLookupFields call, with a new key each round, until a round completes. Both counters are
// plain longs without synchronisation, so the counts are exact only while one thread allocates.
long liveBlocks = 0;
long failAfter = -1;  // allocations left before one fails; -1: none fails

void* allocate(std::size_t size) {
  if (failAfter == 0) {
    // Disarmed before the throw, so one failure happens per arming and allocations made while
    // unwinding succeed.
    failAfter = -1;
    throw std::bad_alloc();
  }
  // With failAfter at 2, two allocations succeed, taking it to 1 and then 0, and the third throws.
  if (failAfter > 0) --failAfter;
  // malloc(0) may answer null, which would be mistaken for exhausted memory.
  void* block = std::malloc(size ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  ++liveBlocks;
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  --liveBlocks;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

void recordingHandler(int, const zzError&) {}

using KeyAllocation = keytest::KeyTest;

TEST_F(KeyAllocation, EveryFailedAllocationLeavesNothingBehind) {
  auto* session = static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent));
  ASSERT_NE(session, nullptr);
  const zcmSession saved = *session;
  session->errorHandler = recordingHandler;
  session->errorsSilenced = 0;

  std::unique_ptr<zqrValue> root = keytest::parse(
      "x == 5 && name =~ \"ab.*\" && f > 0.1 && wide < \"z\" && u8 < 300 && nope == 1", sample);
  ASSERT_FALSE(root) << "an unknown attribute fails the parse";
  root =
      keytest::parse("x == 5 && name =~ \"ab.*\" && f > 0.1 && wide < \"z\" && u8 < 300", sample);
  ASSERT_TRUE(root);

  bool completed = false;
  for (long failing = 0; !completed; ++failing) {
    ASSERT_LT(failing, 1000);
    // Taken before the key exists; the inner block ends before the comparison, so the key's own
    // blocks must be gone too.
    const long before = liveBlocks;
    {
      keytest::BuiltKey built(sample);
      failAfter = failing;
      try {
        root->addLookupFields(sample, *built.key, built.count);
        completed = true;
        EXPECT_EQ(built.count, 5);
      } catch (const std::bad_alloc&) {
        EXPECT_EQ(static_cast<int>(built.key->getNumberOfFields()), built.count);
      }
      // A completed round can leave failAfter at 0, and the next allocation, perhaps one of
      // gtest's, would throw.
      failAfter = -1;
      EXPECT_EQ(session->errorHandler, recordingHandler) << "failing allocation " << failing;
      EXPECT_EQ(session->errorsSilenced, 0);
    }
    EXPECT_EQ(liveBlocks, before) << "failing allocation " << failing;
  }
  *session = saved;
}

}  // namespace

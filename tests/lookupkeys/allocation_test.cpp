// Building a lookup key when an allocation fails: the failure passes on, the
// thread's error handler is back in place, and what the key holds is all that
// remains to release.
#include <gtest/gtest.h>

#include <new>

#include "common/countingallocator.h"
#include "keytest.h"

using testsupport::allocationCounter;

namespace {

// Does nothing; the test only compares its address to see that the handler it installed is back.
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
  // Each pass gives failAfter a number one higher, until addLookupFields gets through without an
  // exception. The bound of 1000 ends the test if that never happens.
  for (long failing = 0; !completed; ++failing) {
    ASSERT_LT(failing, 1000);
    allocationCounter.arm();
    {
      // Built after arm but before failAfter, so that making the empty key is not what fails.
      keytest::BuiltKey built(sample);
      allocationCounter.failAfter(failing);
      try {
        root->addLookupFields(sample, *built.key, built.count);
        completed = true;
        EXPECT_EQ(built.count, 5);
      } catch (const std::bad_alloc&) {
        // Even when the call is cut off, the count must equal the fields the key really holds.
        EXPECT_EQ(static_cast<int>(built.key->getNumberOfFields()), built.count);
      }
      allocationCounter.failing = 0;
      EXPECT_EQ(session->errorHandler, recordingHandler) << "failing allocation " << failing;
      EXPECT_EQ(session->errorsSilenced, 0);
    }
    allocationCounter.disarm();
    // The key is destroyed at the end of the block above, so whatever is still live here was
    // neither owned by it nor released on the way out.
    EXPECT_EQ(allocationCounter.live(), 0) << "failing allocation " << failing;
  }
  *session = saved;
}

}  // namespace

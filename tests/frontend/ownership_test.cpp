// A parse releases every node it built that its caller does not receive,
// whatever the text, and also when an allocation fails.
#include <new>
#include <string>
#include <vector>

#include "common/countingallocator.h"
#include "frontendtest.h"
#include "qr/useroperators.h"
#include "zkernel/memory.h"
#include "zkernel/threads.h"

using namespace frontendtest;
using testsupport::allocationCounter;

namespace {

// Errors are received without allocating, so that only the parse counts.
int signals = 0;
void countingHandler(int, const zzError&) { ++signals; }

bool alwaysTrue(const void*, const void*, int32_t, int32_t) { return true; }

// Predicates that fail in every way a parse can, with nodes built before the
// failure, and some that are accepted.
const std::vector<std::string>& predicates() {
  static const std::vector<std::string> texts = {
      "i == 1 && s =~ \"a.*\"",
      "! (f < 2.5 || i % 2 == 1) && s contains \"x\"",
      "i == 1 && j",
      "i == 1 && j == 2 i",
      "(i + 1) * 2 == 8 )",
      "s =~~ t",
      "\"a\" =~~ \"b\" || i == 1",
      "s + 1 == 2 && i == 1",
      "s + 1 contains \"x\" || i == 1",
      "i contains s + 1",
      "i % 1.5 == 0 && f << 2 == 1",
      "i == 1 && k == 2",
      "i == -9223372036854775808",
      "i == 1 && j == 0x1.5 && j == 2",
      "i == 1 || s == \"abc",
      "s == 1 && i < \"a\"",
      "i == 1 &&",
      std::string(999, '!') + "i == 1 && j == 2",
      "i == 1 && j" + std::string(10, ' ') +
          [] {
            std::string chain;
            for (int n = 0; n < 1200; ++n) chain += " + 1";
            return chain + " == 1";
          }(),
      "i == 1 && " + std::string(10000, '('),
      "s == \"b\" && " + std::string(10000, '!') + "i == 1",
  };
  return texts;
}

class Ownership : public FrontendTest {
 protected:
  void SetUp() override {
    FrontendTest::SetUp();
    ASSERT_EQ(operators.registerOperator("contains", alwaysTrue), 1);
    session = static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent));
    previousHandler = session->errorHandler;
    session->errorHandler = countingHandler;
  }
  void TearDown() override {
    allocationCounter.disarm();
    zk::resetAllocationFailures();
    session->errorHandler = previousHandler;
    FrontendTest::TearDown();
  }

  // Parses text as the query object does, destroying what it receives.
  // Returns whether an allocation failure passed out of the parse.
  bool parseAndDestroy(const std::string& text) {
    startParse(text.c_str(), item, &operators);
    bool threw = false;
    try {
      parsePredicate();
    } catch (const std::bad_alloc&) {
      threw = true;
      leftAfterThrow = parseResult;
    }
    delete parseResult;
    parseResult = nullptr;
    return threw;
  }

  // Blocks the parse left allocated, with the allocation after the first
  // `failing` ones failing (none when negative).
  long leftAllocated(const std::string& text, long failing = -1) {
    parseAndDestroy(text);  // first runs may fill caches
    signals = 0;
    allocationCounter.arm();
    if (failing >= 0) allocationCounter.failAfter(failing);
    threw = parseAndDestroy(text);
    allocationCounter.disarm();
    return allocationCounter.live();
  }

  zqrUserOperatorSet operators;
  zcmSession* session = nullptr;
  zzErrorHandler previousHandler = nullptr;
  bool threw = false;
  zqrValue* leftAfterThrow = nullptr;
};

TEST_F(Ownership, NoParseLeavesANodeBehind) {
  for (const std::string& text : predicates()) {
    EXPECT_EQ(leftAllocated(text), 0) << text.substr(0, 40);
    EXPECT_FALSE(threw);
  }
}

// Each allocation of each parse fails in turn: a failure that passes out as
// std::bad_alloc does so once the parser has released all it held, and
// adds no report of its own.  Patterns are left out: the expression engine's own
// allocations are no concern of the parse.
TEST_F(Ownership, AFailedAllocationReleasesEverything) {
  for (const char* text :
       {"! (f < 2.5 || i % 2 == 1) && i contains j", "i == 1 && j", "(i + 1) * 2 == 8 )",
        "i * 2 + 1 == 7.0 && j + 1.5 > 2", "i + 1 contains i || i == 1", "i % 1.5 == 0",
        "i == 1 && k == 2", "i == -9223372036854775808 || !(j < u)", "i == 1 && j == 0x1.5"}) {
    leftAllocated(text);
    const long total = allocationCounter.allocations;
    const int reportsWithoutFailure = signals;
    for (long failing = 0; failing < total; ++failing) {
      leftAfterThrow = nullptr;
      EXPECT_EQ(leftAllocated(text, failing), 0) << text << ", allocation " << failing;
      if (!threw) continue;
      EXPECT_EQ(leftAfterThrow, nullptr);
      EXPECT_LE(signals, reportsWithoutFailure) << text << ", allocation " << failing;
    }
  }
  EXPECT_TRUE(parseItem("i == 1").accepted());
}

TEST_F(Ownership, AFailedCopyOfALiteralPassesOut) {
  zk::failAllocations(1);
  EXPECT_TRUE(parseAndDestroy("i == 1 && s == \"abc\""));
  EXPECT_EQ(leftAfterThrow, nullptr);
  zk::resetAllocationFailures();
  EXPECT_TRUE(parseItem("s == \"abc\"").accepted());
}

}  // namespace

// Evaluating a tree allocates nothing, and building one survives a failed
// allocation.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "common/countingallocator.h"
#include "treetest.h"

using namespace treetest;
using testsupport::allocationCounter;

namespace {

class Allocations : public ParseStateTest {
 protected:
  // Allocations made by evaluating root, which must succeed with truth.  The
  // kernel's matcher prepares itself on the first match of an expression, so
  // the tree is evaluated once before counting.
  long allocationsOf(zqrValue& root, bool truth) {
    root.evaluate(object);
    allocationCounter.arm();
    int status = root.evaluate(object);
    bool result = root.getTruth();
    allocationCounter.disarm();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(result, truth);
    return allocationCounter.allocations;
  }
};

TEST_F(Allocations, CountingWorks) {
  allocationCounter.arm();
  delete new int(1);
  allocationCounter.disarm();
  EXPECT_EQ(allocationCounter.allocations, 1);
  EXPECT_EQ(allocationCounter.releases, 1);
}

TEST_F(Allocations, NumericPredicateEvaluatesWithoutAllocating) {
  // (x * 2 + 1.5) > 10 && !(7 % 3 == 0) || -1 < 2^63, with x a spy of 4
  zqrValue* scaled =
      makeArithmeticExpr(&zqrMultiplyOp::instance, Spy::asInteger(true, 4), integer(2));
  zqrValue* sum = makeArithmeticExpr(&zqrAddOp::instance, scaled, floating(1.5));
  auto* greater = new zqrRelationalValue(&zqrGreaterThanOp::instance, sum, integer(10), true);
  auto* remainder = new zqrRelationalValue(
      &zqrEqualOp::instance, makeArithmeticExpr(&zqrModulusOp::instance, integer(7), integer(3)),
      integer(0), true);
  auto* both = new zqrTruthValue(&zqrLogicalAndOp::instance, greater,
                                 new zqrTruthValue(&zqrLogicalNotOp::instance, remainder, nullptr));
  auto* unsignedCompare = new zqrRelationalValue(&zqrLessThanOp::instance, integer(-1),
                                                 unsignedInteger(uint64_t{1} << 63), true);
  zqrTruthValue root(&zqrLogicalOrOp::instance, both, unsignedCompare);
  ASSERT_EQ(parseOk, 1);
  EXPECT_EQ(allocationsOf(root, false), 0);
}

TEST_F(Allocations, StringPredicateEvaluatesWithoutAllocating) {
  // "abc" =~ "a.*" && "abc" < "abd" && "ABC" =~~ "abc"
  auto* pattern = new zqrRegularExpressionOrStringLiteral("ABC");
  pattern->recompileIgnoringCase();
  auto* folded =
      new zqrRelationalValue(&zqrRECompareNoCaseOp::instance, pattern, literal("abc"), true);
  auto* match =
      new zqrRelationalValue(&zqrRECompareOp::instance, literal("a.*"), literal("abc"), true);
  auto* order =
      new zqrRelationalValue(&zqrLessThanOp::instance, literal("abc"), literal("abd"), true);
  zqrTruthValue root(&zqrLogicalAndOp::instance,
                     new zqrTruthValue(&zqrLogicalAndOp::instance, match, order), folded);
  ASSERT_EQ(parseOk, 1);
  EXPECT_EQ(allocationsOf(root, true), 0);
}

// ---- failed allocations while building ------------------------------------------

class FailedAllocations : public ParseStateTest {
 protected:
  // Runs build with its n-th allocation failing; true when that threw.
  template <typename Build>
  bool throwsWhenFailing(int n, Build build) {
    allocationCounter.arm();
    allocationCounter.failing = n;
    bool threw = false;
    try {
      build();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    allocationCounter.disarm();
    return threw;
  }
};

// The operands stay with the caller (here: unique_ptrs), so that neither a
// leak nor a double release follows; the sanitizer build checks both.
TEST_F(FailedAllocations, ArithmeticNodeLeavesItsOperandsWithTheCaller) {
  for (int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    std::unique_ptr<zqrValue> left(integer(1));
    std::unique_ptr<zqrValue> right(integer(2));
    std::unique_ptr<zqrValue> mixedLeft(integer(1));
    std::unique_ptr<zqrValue> mixedRight(floating(2.0));
    zqrValue* built = nullptr;
    bool threw = throwsWhenFailing(n, [&] {
      built = makeArithmeticExpr(&zqrAddOp::instance, left.get(), right.get());
      left.release();
      right.release();
      delete built;
      built = makeArithmeticExpr(&zqrAddOp::instance, mixedLeft.get(), mixedRight.get());
      mixedLeft.release();
      mixedRight.release();
      delete built;
    });
    EXPECT_TRUE(threw);
  }
}

TEST_F(FailedAllocations, ComparisonLeavesItsOperandsWithTheCaller) {
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    std::unique_ptr<zqrValue> left(integer(1));
    std::unique_ptr<zqrValue> right(floating(1.0));
    bool threw = throwsWhenFailing(n, [&] {
      delete new zqrRelationalValue(&zqrEqualOp::instance, left.get(), right.get(), true);
      left.release();
      right.release();
    });
    EXPECT_TRUE(threw);
    EXPECT_EQ(parseResult, nullptr);  // never the node that was not built
  }
}

TEST_F(FailedAllocations, FailedRecompilationLeavesNoPattern) {
  zqrRegularExpressionOrStringLiteral literal("ab+");
  ASSERT_TRUE(literal.isRegularExpression());
  EXPECT_TRUE(throwsWhenFailing(1, [&] { literal.recompileIgnoringCase(); }));
  EXPECT_FALSE(literal.isRegularExpression());
  zqrRegularExpressionOrStringLiteral text("abb");
  EXPECT_FALSE(literal.matchesRegularExpression(text));
}

}  // namespace

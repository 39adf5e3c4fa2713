// Integer and floating literals, arithmetic nodes, conversions and the
// numeric comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "treetest.h"

using namespace treetest;

namespace {

// Checks integer and floating literals, arithmetic nodes, number conversions and numeric
// comparisons on trees built by hand. Operands go into makeArithmeticExpr or a zqrRelationalValue,
// which may wrap an integer in a zqrCastIntToFloat. evaluate then returns 1 when there is a result
// and 0 when there is none, and only after a 1 is a node's value fresh to read. Larger sets of
// inputs sit in tables whose rows are labelled through SCOPED_TRACE. Building also writes parseOk
// and parseResult, the state that the fixture prepares before each test.
constexpr uint64_t twoTo63 = uint64_t{1} << 63;

class Numbers : public ParseStateTest {
 protected:
  // Only for builds that must succeed; a test that expects a refusal calls makeArithmeticExpr
  // directly. The checks are EXPECTs because a fatal gtest assertion cannot be used in a function
  // that returns a value. The returned pointer owns the node, and through it the operands.
  std::unique_ptr<zqrValue> build(zqrArithmeticOperator& op, zqrValue* left, zqrValue* right) {
    zqrValue* node = makeArithmeticExpr(&op, left, right);
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(parseOk, 1);
    // parseResult is a plain pointer to the newest node and dangles once the caller's unique_ptr
    // is gone, so read it only while the node lives.
    EXPECT_EQ(parseResult, node);
    return std::unique_ptr<zqrValue>(node);
  }
};

// ---- integer arithmetic ------------------------------------------------------

struct IntegerCase {
  // Serves only as the trace label and is never parsed; the operands come from left and right.
  const char* text;
  zqrArithmeticOperator* op;
  IntegerResult left;
  IntegerResult right;
  // False means that evaluate must return 0; the expected result of such a row is not looked at.
  bool defined;
  IntegerResult expected;
};

// An unsigned flag on either operand makes the arithmetic unsigned: -2 becomes 2^64 - 2, and half
// of that is 2^63 - 1. Signed quotients truncate toward zero, so -7 / 2 is -3 with remainder -1.
// Shifts follow the left operand alone and use the low six bits of the count: 64 counts as 0 and
// -1 as 63. Right shifts copy the sign of a signed value, so -8 gives -4, but fill an unsigned one
// with zeros.
const IntegerCase integerCases[] = {
    {"7 / 2", &zqrDivideOp::instance, sig(7), sig(2), true, sig(3)},
    {"-7 / 2", &zqrDivideOp::instance, sig(-7), sig(2), true, sig(-3)},
    {"-7 % 2", &zqrModulusOp::instance, sig(-7), sig(2), true, sig(-1)},
    {"7 % -2", &zqrModulusOp::instance, sig(7), sig(-2), true, sig(1)},
    {"max unsigned + 1", &zqrAddOp::instance, uns(UINT64_MAX), sig(1), true, uns(0)},
    {"max signed + 1 wraps", &zqrAddOp::instance, sig(INT64_MAX), sig(1), true, sig(INT64_MIN)},
    {"min signed - 1 wraps", &zqrSubtractOp::instance, sig(INT64_MIN), sig(1), true,
     sig(INT64_MAX)},
    {"min signed * -1 wraps", &zqrMultiplyOp::instance, sig(INT64_MIN), sig(-1), true,
     sig(INT64_MIN)},
    {"3 - 5 signed", &zqrSubtractOp::instance, sig(3), sig(5), true, sig(-2)},
    {"3 - 5 unsigned", &zqrSubtractOp::instance, sig(3), uns(5), true, uns(UINT64_MAX - 1)},
    {"2^63 / 2", &zqrDivideOp::instance, uns(twoTo63), sig(2), true, uns(twoTo63 / 2)},
    {"-2 / unsigned 2", &zqrDivideOp::instance, sig(-2), uns(2), true, uns(twoTo63 - 1)},
    {"-1 % unsigned 10", &zqrModulusOp::instance, sig(-1), uns(10), true, uns(UINT64_MAX % 10)},
    {"-8 >> 1", &zqrRightShiftOp::instance, sig(-8), sig(1), true, sig(-4)},
    {"2^64-8 >> 1", &zqrRightShiftOp::instance, uns(UINT64_MAX - 7), sig(1), true,
     uns(twoTo63 - 4)},
    {"-1 >> 63", &zqrRightShiftOp::instance, sig(-1), sig(63), true, sig(-1)},
    {"1 << 64", &zqrLeftShiftOp::instance, sig(1), sig(64), true, sig(1)},
    {"1 << -1", &zqrLeftShiftOp::instance, sig(1), sig(-1), true, sig(INT64_MIN)},
    {"shift ignores the count's flag", &zqrLeftShiftOp::instance, sig(1), uns(3), true, sig(8)},
    {"unsigned shift stays unsigned", &zqrLeftShiftOp::instance, uns(1), sig(63), true,
     uns(twoTo63)},
    {"product keeps the low bits", &zqrMultiplyOp::instance, uns(UINT64_MAX), uns(UINT64_MAX), true,
     uns(1)},
    // Quotients without a result make the evaluation fail.
    {"7 / 0", &zqrDivideOp::instance, sig(7), sig(0), false, {}},
    {"7 % 0", &zqrModulusOp::instance, sig(7), sig(0), false, {}},
    {"unsigned 7 / 0", &zqrDivideOp::instance, uns(7), sig(0), false, {}},
    {"min signed / -1", &zqrDivideOp::instance, sig(INT64_MIN), sig(-1), false, {}},
    {"min signed % -1", &zqrModulusOp::instance, sig(INT64_MIN), sig(-1), false, {}},
    // As unsigned bits the same division is harmless.
    {"2^63 / unsigned max", &zqrDivideOp::instance, sig(INT64_MIN), uns(UINT64_MAX), true, uns(0)},
};

TEST_F(Numbers, IntegerArithmetic) {
  for (const IntegerCase& c : integerCases) {
    SCOPED_TRACE(c.text);
    // Fresh constants are needed for each row because the node built from them releases them at
    // the end of the pass.
    auto node =
        build(*c.op, new zqrIntegerConstantValue(c.left), new zqrIntegerConstantValue(c.right));
    // Two integers must give the integer node class; the floating one would lose low bits of the
    // 64-bit rows.
    ASSERT_NE(dynamic_cast<zqrIntegerExprValue*>(node.get()), nullptr);
    // Fatal, since the result read below means nothing when the evaluation did not go as expected.
    ASSERT_EQ(node->evaluate(object), c.defined ? 1 : 0);
    if (!c.defined) continue;
    IntegerResult r = node->getInteger();
    EXPECT_EQ(r.number, c.expected.number);
    // The flag needs its own check because number holds bare bits: uns(UINT64_MAX - 1) and sig(-2)
    // both store -2.
    EXPECT_EQ(r.isUnsigned, c.expected.isUnsigned);
  }
}

// A failed division must travel upward as unknown and not as some number, yet it must not spoil a
// disjunction that its other side can decide.
TEST_F(Numbers, UndefinedQuotientMakesTheComparisonAboveUnknown) {
  zqrValue* quotient = makeArithmeticExpr(&zqrDivideOp::instance, integer(1), integer(0));
  zqrRelationalValue comparison(&zqrEqualOp::instance, quotient, integer(0), true);
  // If the failed quotient were read as 0, this would be 0 == 0 and come out true.
  EXPECT_EQ(comparison.evaluate(object), 0);
  zqrTruthValue either(
      &zqrLogicalOrOp::instance,
      new zqrRelationalValue(&zqrEqualOp::instance,
                             makeArithmeticExpr(&zqrModulusOp::instance, integer(1), integer(0)),
                             integer(0), true),
      new zqrRelationalValue(&zqrEqualOp::instance, integer(1), integer(1), true));
  // The left side, 1 % 0 == 0, is unknown, so the right side is evaluated and its true decides the
  // whole.
  EXPECT_EQ(either.evaluate(object), 1);
  EXPECT_TRUE(either.getTruth());
}

// The type is settled by the operands' types, so it can be asked for before any evaluation and
// does not change with the result.
TEST_F(Numbers, IntegerNodeTypeFollowsItsOperandsNotItsResult) {
  EXPECT_EQ(build(zqrAddOp::instance, unsignedInteger(1), integer(2))->getDataType(),
            zqrUnsignedInteger);
  EXPECT_EQ(build(zqrAddOp::instance, integer(1), integer(2))->getDataType(), zqrSignedInteger);
  // The count's flag does not reach the result, but the node still reports it.
  auto shift = build(zqrLeftShiftOp::instance, integer(1), unsignedInteger(1));
  ASSERT_EQ(shift->evaluate(object), 1);
  // The value is 1 << 1 = 2 with the signed flag of the left operand, although the node's own type
  // is unsigned.
  EXPECT_FALSE(shift->getInteger().isUnsigned);
  EXPECT_EQ(shift->getDataType(), zqrUnsignedInteger);
  // The only unsigned leaf sits in the inner sum, so its type has to pass through that node to
  // reach the outer one.
  auto nested = build(zqrAddOp::instance, integer(1),
                      makeArithmeticExpr(&zqrAddOp::instance, integer(1), unsignedInteger(1)));
  EXPECT_EQ(nested->getDataType(), zqrUnsignedInteger);
}

// Constants answer at once, while a computed node has to be evaluated before its value is read.
TEST_F(Numbers, ConstantsAndNodesDescribeThemselves) {
  zqrIntegerConstantValue s(sig(-5));
  zqrIntegerConstantValue u(uns(5));
  zqrFloatConstantValue f(1.5);
  EXPECT_EQ(s.getDataType(), zqrSignedInteger);
  EXPECT_EQ(u.getDataType(), zqrUnsignedInteger);
  EXPECT_EQ(f.getDataType(), zqrFloating);
  EXPECT_TRUE(s.isConstant() && s.isNumber() && s.isInteger() && !s.isFloat() && !s.isString());
  EXPECT_TRUE(f.isConstant() && f.isNumber() && f.isFloat() && !f.isInteger());
  // The pointer is untyped, so the caller must cast it by data type: int64_t for integers and
  // double for floating values.
  EXPECT_EQ(*static_cast<const int64_t*>(s.getValuePointer()), -5);
  EXPECT_EQ(*static_cast<const double*>(f.getValuePointer()), 1.5);
  EXPECT_EQ(s.getFloat(), -5.0);

  auto sum = build(zqrAddOp::instance, integer(1), integer(2));
  // A sum of two constants is not folded into a constant; it still needs its evaluate call.
  EXPECT_FALSE(sum->isConstant());
  ASSERT_EQ(sum->evaluate(object), 1);
  EXPECT_EQ(*static_cast<const int64_t*>(sum->getValuePointer()), 3);

  // A conversion is as constant as its operand: the wrapped literal says yes, the wrapped Spy says
  // no.
  zqrCastIntToFloat ofConstant(integer(1));
  zqrCastIntToFloat ofNode(Spy::asInteger(true, 1));
  EXPECT_TRUE(ofConstant.isConstant());
  EXPECT_FALSE(ofNode.isConstant());
  EXPECT_EQ(ofConstant.getDataType(), zqrFloating);
}

// ---- floating and mixed arithmetic -------------------------------------------

TEST_F(Numbers, MixedOperandsAreConvertedWhenBuilt) {
  // The tree becomes cast(1) + 2.5, so the floating node meets only floating operands when it is
  // evaluated.
  auto sum = build(zqrAddOp::instance, integer(1), floating(2.5));
  // A borrowed view for looking inside the tree; sum keeps the ownership.
  auto* expr = dynamic_cast<zqrFloatExprValue*>(sum.get());
  ASSERT_NE(expr, nullptr);
  auto* cast = dynamic_cast<zqrCastIntToFloat*>(expr->node.left);
  ASSERT_NE(cast, nullptr);
  // The original integer stays in the tree beneath the cast.
  EXPECT_TRUE(cast->operand->isInteger());
  EXPECT_NE(dynamic_cast<zqrFloatConstantValue*>(expr->node.right), nullptr);
  EXPECT_EQ(sum->getDataType(), zqrFloating);
  ASSERT_EQ(sum->evaluate(object), 1);
  EXPECT_EQ(sum->getFloat(), 3.5);

  // The mirrored case: now the right operand gets the cast, and 0.5 - 2.0 gives -1.5.
  auto right = build(zqrSubtractOp::instance, floating(0.5), integer(2));
  expr = dynamic_cast<zqrFloatExprValue*>(right.get());
  ASSERT_NE(expr, nullptr);
  EXPECT_NE(dynamic_cast<zqrCastIntToFloat*>(expr->node.right), nullptr);
  ASSERT_EQ(right->evaluate(object), 1);
  EXPECT_EQ(right->getFloat(), -1.5);
}

// Conversion applies to the operands of one node and does not reach down into a subtree. The
// quotient 3 / 2 is already 1 when it meets 1.0; converting first would give 1.5.
TEST_F(Numbers, IntegerDivisionHappensBeforePromotion) {
  // 3 / 2 * 1.0
  auto product =
      build(zqrMultiplyOp::instance,
            makeArithmeticExpr(&zqrDivideOp::instance, integer(3), integer(2)), floating(1.0));
  ASSERT_EQ(product->evaluate(object), 1);
  EXPECT_EQ(product->getFloat(), 1.0);
}

// Division by zero is a failure for integers only. The floating form evaluates with status 1 and
// delivers infinity or NaN.
TEST_F(Numbers, FloatingArithmeticFollowsIeee) {
  auto quotient = build(zqrDivideOp::instance, floating(1.0), floating(0.0));
  ASSERT_EQ(quotient->evaluate(object), 1);
  EXPECT_EQ(quotient->getFloat(), std::numeric_limits<double>::infinity());
  auto nan = build(zqrDivideOp::instance, floating(0.0), floating(0.0));
  ASSERT_EQ(nan->evaluate(object), 1);
  // NaN is unequal even to itself, so an equality check could not recognise it.
  EXPECT_TRUE(std::isnan(nan->getFloat()));
  EXPECT_EQ(nan->getInteger().number, 0);
}

// These operators have a floating node but no floating calculation, so the problem shows up at
// evaluation and not while building. The evaluation still counts as successful, with 0.0 as its
// value.
TEST_F(Numbers, OperatorsWithoutFloatingFormSayWhyAndGiveZero) {
  // The casts give the braced list a single element type; the bare addresses have different
  // pointer types and the loop could not deduce one.
  for (zqrArithmeticOperator* op :
       {static_cast<zqrArithmeticOperator*>(&zqrModulusOp::instance),
        static_cast<zqrArithmeticOperator*>(&zqrLeftShiftOp::instance),
        static_cast<zqrArithmeticOperator*>(&zqrRightShiftOp::instance)}) {
    SCOPED_TRACE(op->getName());
    auto node = build(*op, floating(5.0), integer(2));
    // stdoutOf returns the printed text, so the status has to leave the lambda through this
    // variable. Starting at 0 makes the 1 below come from evaluate.
    int status = 0;
    EXPECT_EQ(stdoutOf([&] { status = node->evaluate(object); }),
              "operator invalid for these argument types\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(node->getFloat(), 0.0);
  }
}

// ---- building and evaluating -------------------------------------------------

TEST_F(Numbers, NonNumericOrMissingOperandsBuildNothing) {
  struct Case {
    const char* text;
    // False passes a null pointer on this side.
    bool leftPresent;
    bool rightPresent;
  };
  for (const Case& c : {Case{"string + 1", true, true}, Case{"missing left", false, true},
                        Case{"missing right", true, false}}) {
    SCOPED_TRACE(c.text);
    // Every pass starts a new parse and clears the recorded signals; otherwise the second refusal
    // would not find exactly one error.
    startParse("'a' + 1");
    // Offset 4 is the plus sign in 'a' + 1, and it comes back as the position in the message.
    tokenStart = parseInput + 4;
    std::unique_ptr<zqrValue> left(c.leftPresent ? literal("a") : nullptr);
    std::unique_ptr<zqrValue> right(c.rightPresent ? integer(1) : nullptr);
    // Set right before the call, so that the 0 checked afterwards can only come from the refusal.
    parseOk = 1;
    EXPECT_EQ(makeArithmeticExpr(&zqrAddOp::instance, left.get(), right.get()), nullptr);
    EXPECT_EQ(parseOk, 0);
    EXPECT_EQ(parseResult, nullptr);
    auto errors = zk::signalledErrors();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].message,
              "Query Processor: both arguments for operator must be numbers (at character 4)");
  }
  // The operands stayed with the caller (the unique_ptrs), so nothing leaks
  // and nothing is freed twice.
}

// A node stores a new result only when both operands succeeded, so a failed evaluation leaves the
// older value readable. Callers have to look at the status to tell the two apart.
TEST_F(Numbers, FailingOperandFailsTheNodeAndKeepsTheLastResult) {
  // The Spies belong to sum after the build; these pointers stay usable for steering them only
  // while sum lives.
  Spy* left = Spy::asInteger(true, 40);
  Spy* right = Spy::asInteger(true, 2);
  auto sum = build(zqrAddOp::instance, left, right);
  ASSERT_EQ(sum->evaluate(object), 1);
  EXPECT_EQ(sum->getInteger().number, 42);

  left->succeeds = false;
  // Had the node used this value, the result would have dropped from 42 to 0 + 2 = 2.
  left->value = sig(0);
  EXPECT_EQ(sum->evaluate(object), 0);
  EXPECT_EQ(right->evaluations, 1);  // not evaluated once the left failed
  EXPECT_EQ(sum->getInteger().number, 42);

  left->succeeds = true;
  // Now the left operand succeeds with 0 and the right one fails, so storing half a sum would show
  // up as well.
  right->succeeds = false;
  EXPECT_EQ(sum->evaluate(object), 0);
  EXPECT_EQ(sum->getInteger().number, 42);

  // The cast has nothing to convert when its operand fails, and passes the 0 on.
  zqrCastIntToFloat cast(Spy::asInteger(false, 7));
  EXPECT_EQ(cast.evaluate(object), 0);
}

TEST_F(Numbers, FloatingNodeFailsWithItsOperand) {
  // An integer Spy in a floating sum sits under a cast, so its failure has to pass through two
  // nodes.
  Spy* left = Spy::asInteger(false, 1);
  auto sum = build(zqrAddOp::instance, left, floating(1.0));
  EXPECT_EQ(sum->evaluate(object), 0);
  // Failure is not remembered: the same tree succeeds on the next evaluation, with 1.0 + 1.0 =
  // 2.0.
  left->succeeds = true;
  ASSERT_EQ(sum->evaluate(object), 1);
  EXPECT_EQ(sum->getFloat(), 2.0);
}

// ---- conversions ---------------------------------------------------------------

TEST(Conversions, IntegerToFloat) {
  struct Case {
    IntegerResult value;
    double expected;
  };
  // Large values are rounded to a neighbouring double. The largest unsigned value becomes 2^64,
  // and 2^63 - 1 becomes 2^63 because doubles just below that are 1024 apart.
  const Case cases[] = {
      {uns(UINT64_MAX), 18446744073709551616.0},
      {sig(-1), -1.0},
      {uns(twoTo63), 9223372036854775808.0},
      // The half, 2^62 + 2^9, is a tie that rounds to even, down to 2^62; a
      // direct conversion of the whole value would round up to 2^63 + 2^11.
      {uns(twoTo63 + 1025), 9223372036854775808.0},
      {uns(twoTo63 - 1), 9223372036854775808.0},
      {sig(INT64_MIN), -9223372036854775808.0},
      {uns(12345), 12345.0},
      {sig(0), 0.0},
  };
  for (const Case& c : cases) {
    // On a mismatch the value is printed as signed bits, so the largest unsigned value appears as
    // -1.
    EXPECT_EQ(zqrIntegerToFloat(c.value), c.expected) << c.value.number;
    // The constant's getFloat must agree with the free function on every row.
    zqrIntegerConstantValue constant(c.value);
    EXPECT_EQ(constant.getFloat(), c.expected) << c.value.number;
  }
}

// Converting a double outside the integer range is undefined in C++, so such values must be caught
// before the cast. They end at the nearer limit, fractions are cut toward zero, and NaN becomes 0.
TEST(Conversions, FloatToIntegerTruncatesAndSaturates) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int64_t expected;
  };
  const Case cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
      {std::nan(""), 0},
      {inf, INT64_MAX},
      {-inf, INT64_MIN},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {9223372036854775808.0, INT64_MAX},         // 2^63, just out of range
      {-9223372036854775808.0, INT64_MIN},        // -2^63, the lowest that fits
      {9223372036854774784.0, INT64_MAX - 1023},  // the largest double below 2^63
  };
  for (const Case& c : cases) {
    IntegerResult r = zqrFloatToInteger(c.value);
    EXPECT_EQ(r.number, c.expected) << c.value;
    // The result is signed for every row, so values from 2^63 up stop at INT64_MAX even though an
    // unsigned integer could hold some of them.
    EXPECT_FALSE(r.isUnsigned) << c.value;
    zqrFloatConstantValue constant(c.value);
    EXPECT_EQ(constant.getInteger().number, c.expected) << c.value;
  }
}

// ---- comparisons ---------------------------------------------------------------

struct ComparisonCase {
  const char* text;
  zqrRelationalOperator* op;
  // A function and not a node, because each comparison takes its operands over. Lambdas without
  // captures convert to this pointer type.
  zqrValue* (*left)();
  zqrValue* (*right)();
  bool expected;
};

double nan() { return std::nan(""); }

// When one integer is unsigned both are compared as unsigned bits: -1 counts as 2^64 - 1 and is
// therefore not below 2^63. An integer that meets a floating value is converted first, which makes
// the largest unsigned value equal to 2^64. With NaN on either side only the inequality holds.
const ComparisonCase comparisonCases[] = {
    {"-1 < 1", &zqrLessThanOp::instance, [] { return integer(-1); }, [] { return integer(1); },
     true},
    {"-1 < 2^63 compares unsigned", &zqrLessThanOp::instance, [] { return integer(-1); },
     [] { return unsignedInteger(twoTo63); }, false},
    {"2^63 > -1 compares unsigned", &zqrGreaterThanOp::instance,
     [] { return unsignedInteger(twoTo63); }, [] { return integer(-1); }, false},
    {"-1 == max unsigned: same bits", &zqrEqualOp::instance, [] { return integer(-1); },
     [] { return unsignedInteger(UINT64_MAX); }, true},
    {"3 != 3", &zqrNotEqualOp::instance, [] { return integer(3); }, [] { return integer(3); },
     false},
    {"3 <= 3", &zqrLessThanEqualOp::instance, [] { return integer(3); }, [] { return integer(3); },
     true},
    {"-3 >= 3", &zqrGreaterThanEqualOp::instance, [] { return integer(-3); },
     [] { return integer(3); }, false},
    {"1 == 1.0", &zqrEqualOp::instance, [] { return integer(1); }, [] { return floating(1.0); },
     true},
    {"2.5 > 2", &zqrGreaterThanOp::instance, [] { return floating(2.5); },
     [] { return integer(2); }, true},
    {"1 < 2.5", &zqrLessThanOp::instance, [] { return integer(1); }, [] { return floating(2.5); },
     true},
    {"max unsigned == 2^64 as double", &zqrEqualOp::instance,
     [] { return unsignedInteger(UINT64_MAX); }, [] { return floating(18446744073709551616.0); },
     true},
    {"NaN == NaN", &zqrEqualOp::instance, [] { return floating(nan()); },
     [] { return floating(nan()); }, false},
    {"NaN != NaN", &zqrNotEqualOp::instance, [] { return floating(nan()); },
     [] { return floating(nan()); }, true},
    {"NaN < 1", &zqrLessThanOp::instance, [] { return floating(nan()); },
     [] { return floating(1.0); }, false},
    {"NaN >= 1", &zqrGreaterThanEqualOp::instance, [] { return floating(nan()); },
     [] { return integer(1); }, false},
    {"1 <= NaN", &zqrLessThanEqualOp::instance, [] { return floating(1.0); },
     [] { return floating(nan()); }, false},
    {"1.0 / 0.0 > 1.0", &zqrGreaterThanOp::instance,
     [] { return makeArithmeticExpr(&zqrDivideOp::instance, floating(1.0), floating(0.0)); },
     [] { return floating(1.0); }, true},
    {"0.0 / 0.0 == 0.0 / 0.0", &zqrEqualOp::instance,
     [] { return makeArithmeticExpr(&zqrDivideOp::instance, floating(0.0), floating(0.0)); },
     [] { return makeArithmeticExpr(&zqrDivideOp::instance, floating(0.0), floating(0.0)); },
     false},
    {"0.0 / 0.0 != 0.0 / 0.0", &zqrNotEqualOp::instance,
     [] { return makeArithmeticExpr(&zqrDivideOp::instance, floating(0.0), floating(0.0)); },
     [] { return makeArithmeticExpr(&zqrDivideOp::instance, floating(0.0), floating(0.0)); }, true},
};

TEST_F(Numbers, Comparisons) {
  for (const ComparisonCase& c : comparisonCases) {
    SCOPED_TRACE(c.text);
    // The constructor leaves parseResult pointing at this local object, so that pointer is stale
    // after each pass.
    zqrRelationalValue comparison(c.op, c.left(), c.right(), true);
    ASSERT_EQ(parseOk, 1);
    // A false comparison, including one with NaN, is still a known answer with status 1; 0 is kept
    // for operands that failed.
    ASSERT_EQ(comparison.evaluate(object), 1);
    EXPECT_EQ(comparison.getTruth(), c.expected);
  }
}

}  // namespace

// User relations: the application's function decides the comparison.
#include "qr/userrelation.h"

#include <gtest/gtest.h>

#include "common/capture.h"
#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"

namespace {

// What the application's function was called with.
struct Call {
  // Counts calls since SetUp, so a test can tell a function that was not called (0) from one
  // called again on a second evaluation (2).
  int count = 0;
  const void* left = nullptr;
  const void* right = nullptr;
  int32_t leftType = -1;
  int32_t rightType = -1;
  double leftDouble = 0;
  double rightDouble = 0;
};
// Written by recordingFunction and read by the tests; SetUp replaces it, so each test starts with
// a count of 0.
Call call;
bool answer = true;

// The type is checked before the cast because the pointer of another operand leads to an
// IntegerResult or to characters, which must not be read as a double. Those operands give 0.0.
double doubleAt(const void* value, int32_t type) {
  return type == zqrFloating ? *static_cast<const double*>(value) : 0.0;
}

bool recordingFunction(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  call.count++;
  call.left = left;
  call.right = right;
  call.leftType = leftType;
  call.rightType = rightType;
  call.leftDouble = doubleAt(left, leftType);
  call.rightDouble = doubleAt(right, rightType);
  return answer;
}

zqrValue* integer(int64_t n, bool isUnsigned = false) {
  return new zqrIntegerConstantValue(IntegerResult{n, isUnsigned});
}

// An operand whose evaluation fails, as an unreadable attribute's does.
class Unreadable final : public zqrValue {
 public:
  // Presents itself as an ordinary signed integer, so that evaluate() returning 0 is the one thing
  // that sets it apart.
  bool isNumber() const override { return true; }
  bool isInteger() const override { return true; }
  zqrDataType getDataType() const override { return zqrSignedInteger; }
  int evaluate(zpiHandle<zzObj>&) override { return 0; }
};

// Building a relation writes the parser's globals, and the recording function writes this file's,
// so both sets are put back before each test.
class UserRelationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    call = Call{};
    answer = true;
    parseInput = "";
    parseResult = nullptr;
    // Starts at 0, so the 1 that a test finds after building a relation was set by the
    // construction.
    parseOk = 0;
    errorReported = 0;
    zk::clearReports();
  }
  // The relations are locals of the test bodies and are gone by now; without this, parseResult
  // would keep pointing at a destroyed one.
  void TearDown() override { parseResult = nullptr; }

  // Left empty: the operands in these tests are constants or fail at once, so none reads an
  // attribute.
  zpiHandle<zzObj> object;
};

TEST_F(UserRelationTest, FunctionGetsTheOperandsPointersAndTypes) {
  zqrValue* left = new zqrStringLiteralValue("abc");
  zqrValue* right = integer(7, true);
  zqrUserRelation relation(recordingFunction, left, right);
  // No type check: a string and a number are accepted without a report.
  EXPECT_EQ(parseOk, 1);
  EXPECT_EQ(parseResult, &relation);
  EXPECT_TRUE(zk::signalledErrors().empty());
  EXPECT_EQ(relation.getDataType(), zqrTruth);

  ASSERT_EQ(relation.evaluate(object), 1);
  EXPECT_TRUE(relation.getTruth());
  EXPECT_EQ(call.count, 1);
  // The function gets the operands' own value pointers: characters for a string, an IntegerResult
  // for an integer. The type argument tells it which cast is right.
  EXPECT_EQ(call.left, left->getValuePointer());
  EXPECT_EQ(call.right, right->getValuePointer());
  EXPECT_STREQ(static_cast<const char*>(call.left), "abc");
  EXPECT_EQ(static_cast<const IntegerResult*>(call.right)->number, 7);
  EXPECT_EQ(call.leftType, zqrString);
  EXPECT_EQ(call.rightType, zqrUnsignedInteger);

  // A second evaluation calls the function again and takes over its new answer, so the earlier
  // truth is not kept.
  answer = false;
  ASSERT_EQ(relation.evaluate(object), 1);
  EXPECT_FALSE(relation.getTruth());
  EXPECT_EQ(call.count, 2);
}

// A floating operand beside an integer one: the integer is compared as the
// double it is converted to, and the function must see it as such.
struct MixedCase {
  bool floatOnLeft;
};

class MixedNumbersTest : public UserRelationTest,
                         public ::testing::WithParamInterface<MixedCase> {};

// With the float on the left the function must see 2.5 and -3.0, otherwise -3.0 and 2.5, both
// typed as floating.
TEST_P(MixedNumbersTest, ConvertedOperandIsPassedAsTheDoubleItIs) {
  const bool floatOnLeft = GetParam().floatOnLeft;
  zqrValue* left = floatOnLeft ? new zqrFloatConstantValue(2.5) : integer(-3);
  zqrValue* right = floatOnLeft ? integer(-3) : new zqrFloatConstantValue(2.5);
  zqrUserRelation relation(recordingFunction, left, right);
  ASSERT_EQ(relation.evaluate(object), 1);
  EXPECT_EQ(call.leftType, zqrFloating);
  EXPECT_EQ(call.rightType, zqrFloating);
  // Fetched through relation.node instead of the local pointers, so the check also holds if the
  // conversion puts another node in an operand's place.
  EXPECT_EQ(call.left, relation.node.left->getValuePointer());
  EXPECT_EQ(call.right, relation.node.right->getValuePointer());
  EXPECT_EQ(call.leftDouble, floatOnLeft ? 2.5 : -3.0);
  EXPECT_EQ(call.rightDouble, floatOnLeft ? -3.0 : 2.5);
}

INSTANTIATE_TEST_SUITE_P(EitherSide, MixedNumbersTest,
                         ::testing::Values(MixedCase{true}, MixedCase{false}),
                         [](const auto& info) {
                           return info.param.floatOnLeft ? "FloatLeft" : "FloatRight";
                         });

TEST_F(UserRelationTest, TwoIntegersStayIntegers) {
  zqrUserRelation relation(recordingFunction, integer(4), integer(-9));
  ASSERT_EQ(relation.evaluate(object), 1);
  EXPECT_EQ(call.leftType, zqrSignedInteger);
  EXPECT_EQ(call.rightType, zqrSignedInteger);
  EXPECT_EQ(static_cast<const IntegerResult*>(call.left)->number, 4);
  EXPECT_EQ(static_cast<const IntegerResult*>(call.right)->number, -9);
}

TEST_F(UserRelationTest, OperatorWithoutFunctionIsFalseWithoutACall) {
  zqrUserRelation relation(nullptr, integer(1), integer(1));
  // Preset to true, so the false expected below has to be written by evaluate(), which still
  // reports success with 1.
  relation.truth = true;
  ASSERT_EQ(relation.evaluate(object), 1);
  EXPECT_FALSE(relation.getTruth());
}

// One relation fails on each side. The count stays 0 even when only the right operand fails, so
// both must be evaluated before the function is called.
TEST_F(UserRelationTest, OperandThatCannotBeEvaluatedFailsTheRelationWithoutACall) {
  zqrUserRelation leftFails(recordingFunction, new Unreadable, integer(1));
  EXPECT_EQ(leftFails.evaluate(object), 0);
  zqrUserRelation rightFails(recordingFunction, integer(1), new Unreadable);
  EXPECT_EQ(rightFails.evaluate(object), 0);
  EXPECT_EQ(call.count, 0);
}

TEST_F(UserRelationTest, OperatorIsItsOwnAndNeverIndexable) {
  zqrUserRelation one(recordingFunction, integer(1), integer(2));
  zqrUserRelation two(recordingFunction, integer(1), integer(2));
  ASSERT_NE(one.userOperator, nullptr);
  // Each relation has an operator object of its own, which carries its function, even where two
  // relations use the same one.
  EXPECT_NE(one.userOperator, two.userOperator);
  EXPECT_EQ(one.node.op, one.userOperator);
  const zqrOperator& op = *one.userOperator;
  EXPECT_FALSE(op.isAnd());
  EXPECT_FALSE(op.isIndexable());
  EXPECT_EQ(op.getRelatOp(), zzNoRelatOp);
  EXPECT_FALSE(op.isRegularExpressionMatch());
  EXPECT_STREQ(op.getName(), "user defined relational operator");
  EXPECT_EQ(one.userOperator->function, recordingFunction);
}

TEST_F(UserRelationTest, PrintsAsAComparisonByItsOperator) {
  zqrUserRelation relation(recordingFunction, integer(1), integer(2));
  const std::string out = testsupport::stdoutOf([&] { relation.print(0); });
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // operands' own output open.
  EXPECT_EQ(out.rfind("OPCODE: user defined relational operator\nLEFT:\n", 0), 0u) << out;
}

}  // namespace

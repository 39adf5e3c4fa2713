// The value interface's defaults, the operator properties and the tree dump.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "treetest.h"

using namespace treetest;

namespace {

// A value that provides nothing but evaluate.
class Bare final : public zqrValue {
 public:
  // No test calls this; any other call on a Bare reaches what its base class supplies, which is
  // what the defaults tests need.
  int evaluate(zpiHandle<zzObj>&) override { return 1; }
};

// Compared with the whole captured output, so the line end counts and a message printed twice
// would fail.
const char* const invalidGet = "internal: invalid get<Type>() call\n";
const char* const invalidOperator = "internal: invalid operator called\n";

TEST(ValueDefaults, TypeQueriesAnswerNoAndTheTypeIsNone) {
  Bare bare;
  EXPECT_FALSE(bare.isString());
  EXPECT_FALSE(bare.isNumber());
  EXPECT_FALSE(bare.isFloat());
  EXPECT_FALSE(bare.isInteger());
  EXPECT_FALSE(bare.isRegularExpression());
  EXPECT_FALSE(bare.isConstant());
  EXPECT_FALSE(bare.isField());
  EXPECT_EQ(bare.getDataType(), zqrNoDataType);
  // Pins the number as well as the name, so renumbering the type constants fails here.
  EXPECT_EQ(bare.getDataType(), 7);
  EXPECT_EQ(bare.getBaseType(), 0U);
}

TEST(ValueDefaults, EachMissingFormOrComparisonPrintsItsMessageAndGivesTheNeutralResult) {
  Bare bare;
  Bare other;
  struct Case {
    const char* name;
    std::function<bool()> neutral;  // calls the default, true when its result is neutral
    const char* message;
  };
  // The callbacks hold bare and other by reference and run only in the loop below, while both
  // objects are still alive.
  const Case cases[] = {
      {"getString", [&] { return bare.getString() == nullptr; }, invalidGet},
      {"getInteger",
       [&] {
         // Neutral covers both fields: a zero still marked unsigned would count as a wrong result.
         IntegerResult r = bare.getInteger();
         return r.number == 0 && !r.isUnsigned;
       },
       invalidGet},
      {"getFloat", [&] { return bare.getFloat() == 0.0; }, invalidGet},
      {"getTruth", [&] { return !bare.getTruth(); }, invalidGet},
      {"getValuePointer", [&] { return bare.getValuePointer() == nullptr; }, invalidGet},
      {"isEqual", [&] { return !bare.isEqual(other); }, invalidOperator},
      {"isNotEqual", [&] { return !bare.isNotEqual(other); }, invalidOperator},
      {"isLessThan", [&] { return !bare.isLessThan(other); }, invalidOperator},
      {"isGreaterThan", [&] { return !bare.isGreaterThan(other); }, invalidOperator},
      {"isLessThanEqual", [&] { return !bare.isLessThanEqual(other); }, invalidOperator},
      {"isGreaterThanEqual", [&] { return !bare.isGreaterThanEqual(other); }, invalidOperator},
      {"matchesRegularExpression", [&] { return !bare.matchesRegularExpression(other); },
       invalidOperator},
  };
  for (const Case& c : cases) {
    // Starts as false, so a callback that never ran is reported too. The result leaves through the
    // capture because stdoutOf hands back the printed text.
    bool neutral = false;
    EXPECT_EQ(stdoutOf([&] { neutral = c.neutral(); }), c.message) << c.name;
    EXPECT_TRUE(neutral) << c.name;
  }
}

// An indent of 3 gives three blanks, while 0 and -4 both give none. The captured text is compared
// whole, so an added line end would fail.
TEST(ValueDefaults, PrintIndentsAndEndsWithoutLineEnd) {
  Bare bare;
  EXPECT_EQ(stdoutOf([&] { bare.print(3); }), "   error - should be subclassed");
  EXPECT_EQ(stdoutOf([&] { bare.print(0); }), "error - should be subclassed");
  EXPECT_EQ(stdoutOf([&] { bare.print(-4); }), "error - should be subclassed");
}

// Concrete values fall back to the same messages and neutral results for forms they lack: an
// integer constant has no truth, and a truth value has neither an integer form nor an ordering.
TEST(ValueDefaults, WrongFormsOfRealValues) {
  zqrIntegerConstantValue number(sig(4));
  // Set to the opposite of the neutral result, so the false checked below can only come from the
  // call.
  bool truth = true;
  EXPECT_EQ(stdoutOf([&] { truth = number.getTruth(); }), invalidGet);
  EXPECT_FALSE(truth);

  zqrTruthValue notNode(&zqrLogicalNotOp::instance, Spy::truthValue(true, true), nullptr);
  // Both fields start away from neutral (9, unsigned), so the call has to replace each of them.
  IntegerResult r{9, true};
  EXPECT_EQ(stdoutOf([&] { r = notNode.getInteger(); }), invalidGet);
  EXPECT_EQ(r.number, 0);
  EXPECT_FALSE(r.isUnsigned);
  bool less = true;
  EXPECT_EQ(stdoutOf([&] { less = notNode.isLessThan(number); }), invalidOperator);
  EXPECT_FALSE(less);
}

// ---- operators -------------------------------------------------------------

enum class Family { arithmetic, logical, relational };

// Expected answers for one operator. Nothing checks that the table is complete, so a new operator
// is untested until it gets a row.
struct OperatorRow {
  const zqrOperator* op;
  Family family;
  bool isAnd;
  // True in six rows: the five with a nonzero relatOp, and zqrRECompareOp. Inequality and the
  // other regular expression operators are not indexable.
  bool indexable;
  // The enum's number: 1 less, 2 less or equal, 3 equal, 4 greater, 5 greater or equal, and 0 for
  // the remaining operators, zqrNotEqualOp included.
  int relatOp;
  // Set for zqrRECompareOp alone; its negated and case-ignoring relatives answer false.
  bool reMatch;
  const char* name;
};

const OperatorRow operatorRows[] = {
    {&zqrAddOp::instance, Family::arithmetic, false, false, 0, false, "zqrAddOp"},
    {&zqrSubtractOp::instance, Family::arithmetic, false, false, 0, false, "zqrSubtractOp"},
    {&zqrMultiplyOp::instance, Family::arithmetic, false, false, 0, false, "zqrMultiplyOp"},
    {&zqrDivideOp::instance, Family::arithmetic, false, false, 0, false, "zqrDivideOp"},
    {&zqrModulusOp::instance, Family::arithmetic, false, false, 0, false, "zqrModulusOp"},
    {&zqrLeftShiftOp::instance, Family::arithmetic, false, false, 0, false, "zqrLeftShiftOp"},
    {&zqrRightShiftOp::instance, Family::arithmetic, false, false, 0, false, "zqrRightShiftOp"},
    {&zqrLogicalAndOp::instance, Family::logical, true, false, 0, false, "zqrLogicalAndOp"},
    {&zqrLogicalOrOp::instance, Family::logical, false, false, 0, false, "zqrLogicalOrOp"},
    {&zqrLogicalNotOp::instance, Family::logical, false, false, 0, false, "zqrLogicalNotOp"},
    {&zqrEqualOp::instance, Family::relational, false, true, 3, false, "zqrEqualOp"},
    {&zqrNotEqualOp::instance, Family::relational, false, false, 0, false, "zqrNotEqualOp"},
    {&zqrLessThanOp::instance, Family::relational, false, true, 1, false, "zqrLessThanOp"},
    {&zqrLessThanEqualOp::instance, Family::relational, false, true, 2, false,
     "zqrLessThanEqualOp"},
    {&zqrGreaterThanOp::instance, Family::relational, false, true, 4, false, "zqrGreaterThanOp"},
    {&zqrGreaterThanEqualOp::instance, Family::relational, false, true, 5, false,
     "zqrGreaterThanEqualOp"},
    {&zqrRECompareOp::instance, Family::relational, false, true, 0, true, "zqrRECompareOp"},
    {&zqrRECompareNoCaseOp::instance, Family::relational, false, false, 0, false,
     "zqrRECompareNoCaseOp"},
    {&zqrRENotCompareOp::instance, Family::relational, false, false, 0, false, "zqrRENotCompareOp"},
    {&zqrRENotCompareNoCaseOp::instance, Family::relational, false, false, 0, false,
     "zqrRENotCompareNoCaseOp"},
};

// Tries the families in turn. An operator in none of them records a failure but still comes back
// as relational, since EXPECT_NE doesn't leave the function.
Family familyOf(const zqrOperator* op) {
  if (dynamic_cast<const zqrArithmeticOperator*>(op)) return Family::arithmetic;
  if (dynamic_cast<const zqrLogicalOperator*>(op)) return Family::logical;
  EXPECT_NE(dynamic_cast<const zqrRelationalOperator*>(op), nullptr);
  return Family::relational;
}

TEST(Operators, EveryBuiltInOperatorHasItsProperties) {
  for (const OperatorRow& row : operatorRows) {
    // Adds the operator's name to failures inside the loop, including one raised in familyOf,
    // which doesn't know the row.
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(row.op->getName(), row.name);
    EXPECT_EQ(familyOf(row.op), row.family);
    EXPECT_EQ(row.op->isAnd(), row.isAnd);
    EXPECT_EQ(row.op->isIndexable(), row.indexable);
    EXPECT_EQ(static_cast<int>(row.op->getRelatOp()), row.relatOp);
    EXPECT_EQ(row.op->isRegularExpressionMatch(), row.reMatch);
    // Logical and relational operators must also share the boolean base; nothing is asserted about
    // it for arithmetic ones.
    if (row.family != Family::arithmetic) {
      EXPECT_NE(dynamic_cast<const zqrBooleanOperator*>(row.op), nullptr);
    }
  }
}

// ---- the dump --------------------------------------------------------------

class Dump : public ParseStateTest {};

// Each level is indented five blanks more than its parent: print(1) puts LEFT at 1, the comparison
// at 6 and its integers at 11. The null right operand leaves out the RIGHT heading altogether.
TEST_F(Dump, NotNodeHasNoRightLine) {
  zqrTruthValue notNode(&zqrLogicalNotOp::instance,
                        new zqrRelationalValue(&zqrEqualOp::instance, integer(1), integer(2), true),
                        nullptr);
  EXPECT_EQ(stdoutOf([&] { notNode.print(1); }),
            " OPCODE: zqrLogicalNotOp\n"
            " LEFT:\n"
            "      OPCODE: zqrEqualOp\n"
            "      LEFT:\n"
            "           integer:\t1\n"
            "      RIGHT:\n"
            "           integer:\t2\n");
}

// The integer sum meets a floating operand, so a (float) level appears above it. That level takes
// five blanks of its own, which moves the sum's OPCODE from 5 to 10.
TEST_F(Dump, MixedComparisonShowsItsConversion) {
  zqrValue* sum = makeArithmeticExpr(&zqrAddOp::instance, integer(1), integer(2));
  ASSERT_NE(sum, nullptr);
  zqrRelationalValue root(&zqrLessThanOp::instance, sum, floating(2.5), true);
  ASSERT_EQ(parseOk, 1);
  EXPECT_EQ(stdoutOf([&] { root.print(0); }),
            "OPCODE: zqrLessThanOp\n"
            "LEFT:\n"
            "     (float)\n"
            "          OPCODE: zqrAddOp\n"
            "          LEFT:\n"
            "               integer:\t1\n"
            "          RIGHT:\n"
            "               integer:\t2\n"
            "RIGHT:\n"
            "     floating:\t2.500000\n");
}

// The conversion is a level of the tree, not a changed constant: the 3 is still printed as an
// integer under (float).
TEST_F(Dump, ArithmeticNodePrintsTheSameThroughEitherBase) {
  zqrValue* product = makeArithmeticExpr(&zqrMultiplyOp::instance, integer(3), floating(0.5));
  ASSERT_NE(product, nullptr);
  // The same object is printed through both pointer types, which catches a print that is
  // overridden for one base and not for the other.
  auto* expr = dynamic_cast<zqrArithmeticExpr*>(product);
  ASSERT_NE(expr, nullptr);
  std::string asValue = stdoutOf([&] { product->print(2); });
  EXPECT_EQ(asValue, stdoutOf([&] { expr->print(2); }));
  EXPECT_EQ(asValue,
            "  OPCODE: zqrMultiplyOp\n"
            "  LEFT:\n"
            "       (float)\n"
            "            integer:\t3\n"
            "  RIGHT:\n"
            "       floating:\t0.500000\n");
  // This root was handed to no other node, so the test deletes it itself.
  delete product;
}

// Leaves end their line themselves, unlike the default print. Floating values show six decimals,
// and strings appear without quotes.
TEST_F(Dump, LeavesPrintTheirLines) {
  zqrIntegerConstantValue answer(sig(42));
  zqrIntegerConstantValue lowest(sig(INT64_MIN));
  zqrIntegerConstantValue bits(uns(UINT64_MAX));  // printed in signed decimal
  zqrFloatConstantValue half(2.5);
  zqrStringLiteralValue text("a b");
  EXPECT_EQ(stdoutOf([&] { answer.print(2); }), "  integer:\t42\n");
  EXPECT_EQ(stdoutOf([&] { lowest.print(0); }), "integer:\t-9223372036854775808\n");
  // All 64 bits set reads as -1 in signed decimal; the negative indent again adds no blanks.
  EXPECT_EQ(stdoutOf([&] { bits.print(-1); }), "integer:\t-1\n");
  EXPECT_EQ(stdoutOf([&] { half.print(1); }), " floating:\t2.500000\n");
  EXPECT_EQ(stdoutOf([&] { text.print(3); }), "   string:\ta b\n");
}

}  // namespace

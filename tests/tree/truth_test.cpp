// Logical nodes with their three-valued truth, and comparison nodes.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "treetest.h"

using namespace treetest;

namespace {

// ---- logical nodes -------------------------------------------------------------

enum Truth { F, T, U };  // U: the operand cannot be evaluated

// T and F give a Spy that succeeds with that truth; U gives one whose evaluate returns 0 and whose
// truth is false.
Spy* spyFor(Truth t) { return Spy::truthValue(t != U, t == T); }

struct LogicalCase {
  zqrLogicalOperator* op;
  Truth left;
  Truth right;
  // U stands for status 0, the other two for status 1 with that truth.
  Truth expected;
  // False where the left operand alone decides and the right one must be left untouched.
  bool rightEvaluated;
};

// A known false decides an AND and a known true decides an OR, whatever the other side is. An
// unknown left side therefore does not stop the evaluation: the right one may still settle it, as
// in U AND F, which is F. If it does not, as in U AND T, the result is U.
const LogicalCase logicalCases[] = {
    {&zqrLogicalAndOp::instance, F, T, F, false}, {&zqrLogicalAndOp::instance, F, F, F, false},
    {&zqrLogicalAndOp::instance, F, U, F, false}, {&zqrLogicalAndOp::instance, T, T, T, true},
    {&zqrLogicalAndOp::instance, T, F, F, true},  {&zqrLogicalAndOp::instance, T, U, U, true},
    {&zqrLogicalAndOp::instance, U, F, F, true},  {&zqrLogicalAndOp::instance, U, T, U, true},
    {&zqrLogicalAndOp::instance, U, U, U, true},  {&zqrLogicalOrOp::instance, T, T, T, false},
    {&zqrLogicalOrOp::instance, T, F, T, false},  {&zqrLogicalOrOp::instance, T, U, T, false},
    {&zqrLogicalOrOp::instance, F, T, T, true},   {&zqrLogicalOrOp::instance, F, F, F, true},
    {&zqrLogicalOrOp::instance, F, U, U, true},   {&zqrLogicalOrOp::instance, U, T, T, true},
    {&zqrLogicalOrOp::instance, U, F, U, true},   {&zqrLogicalOrOp::instance, U, U, U, true},
};

std::string describe(const LogicalCase& c) {
  // Indexed by the enum values, so the letters must stay in the order F, T, U.
  const char* names = "FTU";
  return std::string(1, names[c.left]) + " " + c.op->getName() + " " + names[c.right];
}

TEST(Logic, ThreeValuedAndOr) {
  zpiHandle<zzObj> object;
  for (const LogicalCase& c : logicalCases) {
    SCOPED_TRACE(describe(c));
    // These pointers are borrowed once the node is built, and the counters must be read before it
    // goes out of scope.
    Spy* left = spyFor(c.left);
    Spy* right = spyFor(c.right);
    zqrTruthValue node(c.op, left, right);
    node.truth = true;  // a stale result must not survive an unknown one
    int status = node.evaluate(object);
    EXPECT_EQ(status, c.expected == U ? 0 : 1);
    // An unknown result resets the truth to false, unlike a comparison node, which keeps its last
    // truth when an operand fails.
    EXPECT_EQ(node.getTruth(), c.expected == T);
    EXPECT_EQ(left->evaluations, 1);
    EXPECT_EQ(right->evaluations, c.rightEvaluated ? 1 : 0);
  }
}

TEST(Logic, NotInvertsKnownTruthAndKeepsUnknown) {
  zpiHandle<zzObj> object;
  struct Case {
    Truth operand;
    Truth expected;
  };
  for (const Case& c : {Case{T, F}, Case{F, T}, Case{U, U}}) {
    Spy* operand = spyFor(c.operand);
    // The negation uses only the left slot; the right one stays null.
    zqrTruthValue node(&zqrLogicalNotOp::instance, operand, nullptr);
    EXPECT_EQ(node.evaluate(object), c.expected == U ? 0 : 1);
    EXPECT_EQ(node.getTruth(), c.expected == T);
    EXPECT_EQ(operand->evaluations, 1);
  }
}

TEST(Logic, TruthValueDescribesItself) {
  zqrTruthValue node(&zqrLogicalAndOp::instance, spyFor(T), spyFor(T));
  zpiHandle<zzObj> object;
  ASSERT_EQ(node.evaluate(object), 1);
  EXPECT_EQ(node.getDataType(), zqrTruth);
  // The pointer leads to the node's own member, so it is valid only as long as the node.
  EXPECT_EQ(node.getValuePointer(), &node.truth);
  EXPECT_TRUE(*static_cast<const bool*>(node.getValuePointer()));
  EXPECT_FALSE(node.isNumber() || node.isString() || node.isConstant());
}

// ---- comparisons -----------------------------------------------------------------

class Comparisons : public ParseStateTest {};

// Offset 0 fits every case because none of them moves tokenStart after starting the parse. The
// newline belongs to the message and precedes the position.
const char* const incompatible =
    "Query Processor: relational operator has incompatible arguments\n (at character 0)";

// A refusal clears parseOk and signals once, but the object still exists, keeps both operands as
// given and becomes parseResult. makeArithmeticExpr differs: it returns null and leaves the
// operands with the caller.
TEST_F(Comparisons, IncompatibleOperandsAreReportedAndKeptUnconverted) {
  struct Case {
    const char* text;
    zqrValue* (*left)();
    zqrValue* (*right)();
  };
  // Operands must both be numbers or both be strings, so two truth values are refused as well. The
  // casts make each lambda return exactly zqrValue*, without which it would not convert to the
  // function pointer type.
  const Case cases[] = {
      {"string == 1", [] { return literal("a"); }, [] { return integer(1); }},
      {"1.5 == string", [] { return floating(1.5); }, [] { return literal("a"); }},
      {"truth == truth", [] { return static_cast<zqrValue*>(spyFor(T)); },
       [] { return static_cast<zqrValue*>(spyFor(T)); }},
      {"missing left", [] { return static_cast<zqrValue*>(nullptr); }, [] { return integer(1); }},
      {"missing right", [] { return integer(1); }, [] { return static_cast<zqrValue*>(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Begins a new parse for each case, since only the first error of a parse is signalled.
    startParse("x");
    zqrValue* left = c.left();
    zqrValue* right = c.right();
    zqrRelationalValue comparison(&zqrEqualOp::instance, left, right, true);
    EXPECT_EQ(parseOk, 0);
    EXPECT_EQ(parseResult, &comparison);
    EXPECT_EQ(comparison.node.left, left);
    EXPECT_EQ(comparison.node.right, right);
    // A node left without an operand is never applied.
    if (!left || !right) {
      EXPECT_EQ(comparison.evaluate(object), 0);
    }
    auto errors = zk::signalledErrors();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].message, incompatible);
  }
}

// Installs an error handler that throws, for the calling thread, while it lives.
class ThrowingErrorHandler {
 public:
  ThrowingErrorHandler()
      : session_(static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))),
        previous_(session_->errorHandler) {
    // The handler is a plain function pointer, so the lambda must not capture anything.
    session_->errorHandler = [](int, const zzError&) { throw std::runtime_error("signalled"); };
  }
  ~ThrowingErrorHandler() { session_->errorHandler = previous_; }
  // A copy would put the old handler back a second time, possibly while another one is installed.
  ThrowingErrorHandler(const ThrowingErrorHandler&) = delete;
  ThrowingErrorHandler& operator=(const ThrowingErrorHandler&) = delete;

 private:
  // Has to be declared before previous_, whose initializer already reads through it; members are
  // initialized in declaration order.
  zcmSession* session_;
  zzErrorHandler previous_;
};

// The signal for incompatible operands is raised inside the constructor, so a throwing handler
// leaves it half way. By then the node must not own the operands, or they would be released here
// and again by the unique_ptrs.
TEST_F(Comparisons, ThrowingErrorHandlerLeavesTheOperandsWithTheCaller) {
  std::unique_ptr<zqrValue> left(literal("a"));
  std::unique_ptr<zqrValue> right(integer(1));
  {
    ThrowingErrorHandler handler;
    // When the constructor throws, the new expression frees the object's storage itself and the
    // delete is never reached.
    EXPECT_THROW(
        delete new zqrRelationalValue(&zqrEqualOp::instance, left.get(), right.get(), true),
        std::runtime_error);
  }
  // Had the constructor published itself before signalling, this would point at an object that no
  // longer exists.
  EXPECT_EQ(parseResult, nullptr);
  EXPECT_EQ(parseOk, 0);
  // Still the caller's: the sanitizer build would see a double release.
  EXPECT_STREQ(left->getString(), "a");
}

// Only the integer side of a mixed pair is wrapped in a cast; two integers stay as they are, so
// large values are compared without rounding.
TEST_F(Comparisons, IntegerMeetingFloatingIsConverted) {
  zqrRelationalValue rightConverted(&zqrGreaterThanOp::instance, floating(2.5), integer(2), true);
  EXPECT_NE(dynamic_cast<zqrCastIntToFloat*>(rightConverted.node.right), nullptr);
  EXPECT_NE(dynamic_cast<zqrFloatConstantValue*>(rightConverted.node.left), nullptr);

  zqrRelationalValue leftConverted(&zqrEqualOp::instance, integer(1), floating(1.0), true);
  EXPECT_NE(dynamic_cast<zqrCastIntToFloat*>(leftConverted.node.left), nullptr);
  EXPECT_EQ(parseResult, &leftConverted);

  zqrRelationalValue integers(&zqrEqualOp::instance, integer(3), integer(3), true);
  EXPECT_NE(dynamic_cast<zqrIntegerConstantValue*>(integers.node.left), nullptr);
  EXPECT_NE(dynamic_cast<zqrIntegerConstantValue*>(integers.node.right), nullptr);

  // Unchecked comparisons accept anything and still convert mixed numbers.
  zqrRelationalValue unchecked(&zqrEqualOp::instance, integer(1), floating(1.0), false);
  EXPECT_EQ(parseOk, 1);
  EXPECT_NE(dynamic_cast<zqrCastIntToFloat*>(unchecked.node.left), nullptr);
  // With checking off, a string against an integer is neither refused nor signalled; the
  // comparison is only built here, not evaluated.
  zqrRelationalValue anything(&zqrEqualOp::instance, literal("a"), integer(1), false);
  EXPECT_EQ(parseOk, 1);
  EXPECT_TRUE(zk::signalledErrors().empty());
}

TEST_F(Comparisons, CompatibleOperandsAreAccepted) {
  zqrRelationalValue strings(&zqrLessThanOp::instance, literal("a"), literal("b"), true);
  EXPECT_EQ(parseOk, 1);
  ASSERT_EQ(strings.evaluate(object), 1);
  EXPECT_TRUE(strings.getTruth());
  // Integer against floating counts as compatible because both are numbers.
  zqrRelationalValue numbers(&zqrLessThanOp::instance, integer(1), floating(2.5), true);
  EXPECT_EQ(parseOk, 1);
  EXPECT_TRUE(zk::signalledErrors().empty());
}

// As with arithmetic nodes, a failed operand gives status 0 and leaves the earlier truth in place,
// so the status has to be read first.
TEST_F(Comparisons, FailingOperandFailsTheComparisonAndKeepsTheLastTruth) {
  Spy* left = Spy::asInteger(true, 1);
  Spy* right = Spy::asInteger(true, 1);
  zqrRelationalValue comparison(&zqrEqualOp::instance, left, right, true);
  ASSERT_EQ(comparison.evaluate(object), 1);
  EXPECT_TRUE(comparison.getTruth());

  left->succeeds = false;
  // If the comparison went on regardless, 1 == 2 would turn the kept truth to false.
  right->value = sig(2);
  EXPECT_EQ(comparison.evaluate(object), 0);
  // Still the count of the first evaluation: a failed left operand stops the comparison before the
  // right one.
  EXPECT_EQ(right->evaluations, 1);
  EXPECT_TRUE(comparison.getTruth());

  left->succeeds = true;
  // Here the right operand holds 2 and fails, which must not change the kept truth either.
  right->succeeds = false;
  EXPECT_EQ(comparison.evaluate(object), 0);
  EXPECT_TRUE(comparison.getTruth());
}

TEST_F(Comparisons, MatchingNumbersIsAnInternalMisuse) {
  // 5 =~ 5 passes the build check, since both are numbers.
  zqrRelationalValue matches(&zqrRECompareOp::instance, integer(5), integer(5), true);
  // The negated match prints the same message but ends up true, because the failed match counts as
  // false and is then inverted.
  zqrRelationalValue differs(&zqrRENotCompareOp::instance, integer(5), integer(5), true);
  EXPECT_EQ(parseOk, 1);
  // The misuse is only printed; the status stays 1, so the surrounding predicate sees a known
  // answer.
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(matches.evaluate(object), 1); }),
            "internal: invalid operator called\n");
  EXPECT_FALSE(matches.getTruth());
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(differs.evaluate(object), 1); }),
            "internal: invalid operator called\n");
  EXPECT_TRUE(differs.getTruth());
}

TEST_F(Comparisons, ComparisonIsATruthValue) {
  zqrRelationalValue comparison(&zqrEqualOp::instance, integer(1), integer(1), true);
  EXPECT_EQ(comparison.getDataType(), zqrTruth);
  EXPECT_EQ(comparison.relationalOperator(), &zqrEqualOp::instance);
  // The constructor's last argument remains readable on the node.
  EXPECT_TRUE(comparison.checkTypes);
  EXPECT_EQ(stdoutOf([&] { comparison.getInteger(); }), "internal: invalid get<Type>() call\n");
}

// The situations of a predicate over two attributes x and y, with x unreadable
// or its comparison decided, and y == 2 decided.
TEST_F(Comparisons, PredicatesOverUnreadableAttributes) {
  struct Case {
    const char* text;
    zqrLogicalOperator* op;
    // False makes the x operand fail, so that x == 1 has no answer.
    bool xReadable;
    bool xEqualsOne;
    bool yEqualsTwo;
    int status;
    bool truth;
    // Tells whether the right comparison, and with it y, is reached at all.
    bool yEvaluated;
  };
  // An unreadable x leaves the answer to y: with AND, a false y gives a known false, while a true
  // y leaves the predicate unknown. With OR the roles are swapped. In the last two rows x decides
  // alone and y is not evaluated.
  const Case cases[] = {
      {"unreadable x && false", &zqrLogicalAndOp::instance, false, false, false, 1, false, true},
      {"unreadable x && true", &zqrLogicalAndOp::instance, false, false, true, 0, false, true},
      {"unreadable x || true", &zqrLogicalOrOp::instance, false, false, true, 1, true, true},
      {"unreadable x || false", &zqrLogicalOrOp::instance, false, false, false, 0, false, true},
      {"false && y", &zqrLogicalAndOp::instance, true, false, true, 1, false, false},
      {"true || y", &zqrLogicalOrOp::instance, true, true, false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Any value other than 1 makes the comparison false; 0 is used for that.
    Spy* x = Spy::asInteger(c.xReadable, c.xEqualsOne ? 1 : 0);
    Spy* y = Spy::asInteger(true, c.yEqualsTwo ? 2 : 0);
    zqrTruthValue predicate(c.op,
                            new zqrRelationalValue(&zqrEqualOp::instance, x, integer(1), true),
                            new zqrRelationalValue(&zqrEqualOp::instance, y, integer(2), true));
    EXPECT_EQ(predicate.evaluate(object), c.status);
    EXPECT_EQ(predicate.getTruth(), c.truth);
    // The Spy is beneath the comparison, so its count shows whether that whole side was evaluated.
    EXPECT_EQ(y->evaluations, c.yEvaluated ? 1 : 0);
  }

  Spy* x = Spy::asInteger(false, 1);
  // Negating an unknown comparison keeps it unknown and does not turn it into true.
  zqrTruthValue negation(&zqrLogicalNotOp::instance,
                         new zqrRelationalValue(&zqrEqualOp::instance, x, integer(1), true),
                         nullptr);
  EXPECT_EQ(negation.evaluate(object), 0);
  x->succeeds = true;
  // The same tree is evaluated again with x readable: 0 == 1 is false, so its negation is true.
  x->value = sig(0);
  ASSERT_EQ(negation.evaluate(object), 1);
  EXPECT_TRUE(negation.getTruth());
}

}  // namespace

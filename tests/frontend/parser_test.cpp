/*
 * Parses predicates over the attributes of one test class and checks what the parse leaves. Tables
 * pair a text with its tree, written out by shape, or with the one error expected and the code of
 * parsePredicate: 0 when the grammar was satisfied, even if a semantic error was reported, 1 after
 * a syntax or lexical error, 2 when the parser stacks ran out. Further tests evaluate accepted
 * trees on a stored object, press on the limits of stack and tree depth, and use registered
 * operators.
 */
#include <string>

#include "common/capture.h"
#include "frontendtest.h"
#include "qr/frontend/treebuilder.h"
#include "qr/useroperators.h"

using namespace frontendtest;

namespace {

struct TreeCase {
  std::string text;
  std::string tree;
};

void PrintTo(const TreeCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class Trees : public FrontendTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(Trees, AreBuilt) {
  const Parsed parsed = parseItem(GetParam().text.c_str());
  // Asserted rather than expected, because the lines below dereference root, which can be null
  // after a failure.
  ASSERT_TRUE(parsed.accepted()) << (parsed.errors.empty() ? "" : parsed.errors[0]);
  EXPECT_EQ(shape(parsed.root.get()), GetParam().tree);
  EXPECT_EQ(parsed.root->getDataType(), zqrTruth);
}

// Parentheses leave no node of their own, and constants are not folded: 1 + 2 stays an Add. When
// one side is floating, the other is converted as a whole, so the float goes round the Add and not
// round its operands.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, Trees,
    ::testing::Values(
        TreeCase{"i == 1", "(Equal i 1)"}, TreeCase{"i = 1", "(Equal i 1)"},
        TreeCase{"i != 1", "(NotEqual i 1)"}, TreeCase{"i <> 1", "(NotEqual i 1)"},
        TreeCase{"i < j", "(LessThan i j)"}, TreeCase{"i <= j", "(LessThanEqual i j)"},
        TreeCase{"i > 1", "(GreaterThan i 1)"}, TreeCase{"i >= 1", "(GreaterThanEqual i 1)"},
        // names and strings become nodes before the next token overwrites their text
        TreeCase{"s < t", "(LessThan s t)"}, TreeCase{R"("ab" < "cd")", R"((LessThan "ab" "cd"))"},
        TreeCase{R"(s =~ "a.*")", R"((RECompare s "a.*"))"},
        TreeCase{R"(s !~ "a")", R"((RENotCompare s "a"))"},
        TreeCase{R"(s =~~ "A")", R"((RECompareNoCase s "A"))"},
        TreeCase{R"("A" !~~ s)", R"((RENotCompareNoCase "A" s))"},
        TreeCase{"list[2] == 'a'", "(Equal list[2] 97)"}, TreeCase{"(i) == ((1))", "(Equal i 1)"},
        TreeCase{"((i == 1))", "(Equal i 1)"},
        TreeCase{"1 + 2 < 2.5", "(LessThan (float (Add 1 2)) 2.5)"},
        TreeCase{"2.5 > i", "(GreaterThan 2.5 (float i))"}));

// A minus before a number is merged into the literal, so no negation node appears; -'\xC8' is
// -(-56) = 56. Integers from 2^63 up are unsigned, hence the "u". In the last case -2.5 makes the
// right side floating, which converts the 3 and then the whole left side.
INSTANTIATE_TEST_SUITE_P(
    Literals, Trees,
    ::testing::Values(TreeCase{"u == 9223372036854775808", "(Equal u 9223372036854775808u)"},
                      TreeCase{"u == 18446744073709551615", "(Equal u 18446744073709551615u)"},
                      TreeCase{"j == 9223372036854775807", "(Equal j 9223372036854775807)"},
                      TreeCase{"j == -9223372036854775807", "(Equal j -9223372036854775807)"},
                      TreeCase{"i > -0x10", "(GreaterThan i -16)"},
                      TreeCase{"i > -'a'", "(GreaterThan i -97)"},
                      // a character of a byte from 0x80 up is negative, and stays signed
                      TreeCase{"i > '\xC8'", "(GreaterThan i -56)"},
                      TreeCase{"i > -'\xC8'", "(GreaterThan i 56)"},
                      TreeCase{"f < -1.5", "(LessThan f -1.5)"},
                      TreeCase{"i - -2 == 3 - -2.5",
                               "(Equal (float (Subtract i -2)) (Subtract (float 3) -2.5))"}));

// "!" binds more loosely than "&&" and takes in the whole conjunction to its right, unlike in C.
// Shifts bind tighter than "*" and "+", also unlike C: with i 3 and j 1, i + j << 2 is 3 + 4 = 7,
// where C gives 4 << 2 = 16.
INSTANTIATE_TEST_SUITE_P(
    Precedence, Trees,
    ::testing::Values(
        TreeCase{"! i == 1 && j == 2", "(LogicalNot (LogicalAnd (Equal i 1) (Equal j 2)))"},
        TreeCase{"i == 1 OR ! j == 2 && i == 3",
                 "(LogicalOr (Equal i 1) (LogicalNot (LogicalAnd (Equal j 2) (Equal i 3))))"},
        TreeCase{"not (i == 1) and j == 2", "(LogicalNot (LogicalAnd (Equal i 1) (Equal j 2)))"},
        TreeCase{"(! i == 1) && j == 2", "(LogicalAnd (LogicalNot (Equal i 1)) (Equal j 2))"},
        TreeCase{"! ! i == 1", "(LogicalNot (LogicalNot (Equal i 1)))"},
        TreeCase{"i == 1 || j == 2 && i == 3",
                 "(LogicalOr (Equal i 1) (LogicalAnd (Equal j 2) (Equal i 3)))"},
        TreeCase{"i == 1 && j == 2 || i == 3",
                 "(LogicalOr (LogicalAnd (Equal i 1) (Equal j 2)) (Equal i 3))"},
        TreeCase{"(i == 1 or j == 2) and i == 3",
                 "(LogicalAnd (LogicalOr (Equal i 1) (Equal j 2)) (Equal i 3))"},
        TreeCase{"i * j << 2 == 0", "(Equal (Multiply i (LeftShift j 2)) 0)"},
        TreeCase{"i + j << 2 == 0", "(Equal (Add i (LeftShift j 2)) 0)"},
        TreeCase{"i + j * 2 == 0", "(Equal (Add i (Multiply j 2)) 0)"},
        TreeCase{"(i + 1) * 2 == 8", "(Equal (Multiply (Add i 1) 2) 8)"},
        TreeCase{"i == 1 + 2 * 3", "(Equal i (Add 1 (Multiply 2 3)))"}));

// The grouping changes values: with i 5 and j 3, i - j - 1 is 2 - 1 = 1, while grouping from the
// right would give 5 - 2 = 3.
INSTANTIATE_TEST_SUITE_P(
    LeftAssociativity, Trees,
    ::testing::Values(TreeCase{"i - j - 1 == 0", "(Equal (Subtract (Subtract i j) 1) 0)"},
                      TreeCase{"i / j * 2 % 3 == 0",
                               "(Equal (Modulus (Multiply (Divide i j) 2) 3) 0)"},
                      TreeCase{"i << 1 >> 2 == 0", "(Equal (RightShift (LeftShift i 1) 2) 0)"},
                      TreeCase{"i == 1 && j == 2 && i == 3",
                               "(LogicalAnd (LogicalAnd (Equal i 1) (Equal j 2)) (Equal i 3))"},
                      TreeCase{"i == 1 or j == 2 or i == 3",
                               "(LogicalOr (LogicalOr (Equal i 1) (Equal j 2)) (Equal i 3))"}));

struct RejectedCase {
  std::string text;
  int result;  // of parsePredicate
  std::string message;
  // Start of the last token read when the error came up, taken before its blanks, so it can lie
  // behind the operand at fault.
  int position;
};

void PrintTo(const RejectedCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class Rejected : public FrontendTest, public ::testing::WithParamInterface<RejectedCase> {};

// Only the first error of a parse reaches the kernel.
TEST_P(Rejected, ReportTheFirstErrorOnly) {
  const RejectedCase& c = GetParam();
  const Parsed parsed = parseItem(c.text.c_str());
  EXPECT_EQ(parsed.result, c.result);
  EXPECT_TRUE(parsed.errorReported);
  EXPECT_EQ(parsed.errors, std::vector<std::string>{reported(c.message, c.position)});
  // A rejected parse leaves nothing for its caller.
  if (parsed.result != 0) {
    // With a result of 0 a semantic error may still leave a partial tree, which the caller owns,
    // so nothing is claimed about root in that case.
    EXPECT_EQ(parsed.root, nullptr);
  }
}

// In "i < j < 1" the second "<" is at 6 and the report says 5, the blank before it; comparisons do
// not chain. When the text ends too early the position is its length, 9 for "i == 1 &&". A minus
// is accepted before a number but not before a name or a parenthesis, so "-i" fails at 1.
INSTANTIATE_TEST_SUITE_P(Syntax, Rejected,
                         ::testing::Values(RejectedCase{"", 1, "syntax error", 0},
                                           RejectedCase{"  \t", 1, "syntax error", 0},
                                           RejectedCase{"i", 1, "syntax error", 1},
                                           RejectedCase{R"("abc")", 1, "syntax error", 5},
                                           RejectedCase{"abc def", 1, "syntax error", 3},
                                           RejectedCase{"i == 1 &&", 1, "syntax error", 9},
                                           RejectedCase{"i ==", 1, "syntax error", 4},
                                           RejectedCase{"i < j < 1", 1, "syntax error", 5},
                                           RejectedCase{"-i == 1", 1, "syntax error", 1},
                                           RejectedCase{"-(1) == 1", 1, "syntax error", 1},
                                           RejectedCase{"(i == 1) + 1 == 2", 1, "syntax error", 8},
                                           RejectedCase{"(i == 1", 1, "syntax error", 7},
                                           RejectedCase{"i == 1)", 1, "syntax error", 6},
                                           RejectedCase{"i | j == 1", 1, "syntax error", 1},
                                           RejectedCase{"i == 1 \x80", 1, "syntax error", 6},
                                           RejectedCase{"i == 1 && j == 2 i", 1, "syntax error",
                                                        16}));

// A lexical error ends the parse with the same code as a syntax error. The first and third texts
// hold further mistakes behind the first one, and these stay unreported.
INSTANTIATE_TEST_SUITE_P(Lexical, Rejected,
                         ::testing::Values(RejectedCase{"i == 0x1.5 && j == 2 && \"abc", 1,
                                                        "decimal point usage improper", 4},
                                           RejectedCase{"s == \"abc", 1,
                                                        "string literal incorrectly terminated", 4},
                                           RejectedCase{"i == 'ab' || ) (", 1, "", 4},
                                           RejectedCase{"u == 18446744073709551616", 1,
                                                        "integer literal out of range", 4}));

// Positions show how far the parser had read. "%" waits for the next token, because a shift there
// would bind tighter, so "i % 1.5 == 0" reports 7; a shift is settled by its right operand, so "i
// << 1.5 == 0" reports 4. The lowest 64-bit integer cannot be written as a literal: 2^63 is read
// without its minus, and negating it is refused. "=~~" and "!~~" need a literal on one side and
// something else on the other.
INSTANTIATE_TEST_SUITE_P(
    Semantic, Rejected,
    ::testing::Values(
        RejectedCase{"i == 1 && k == 2", 0, "error in expression", 9},
        RejectedCase{"i == -9223372036854775808", 0, "value is below limit", 6},
        RejectedCase{"i == - 0x8000000000000000", 0, "value is below limit", 6},
        RejectedCase{"s =~~ t", 0, "error in expression", 7},
        RejectedCase{R"("a" =~~ "b")", 0, "error in expression", 11},
        RejectedCase{R"(s !~~ "(")", 0, "error in expression", 9},
        // a valid pattern the matcher refuses would match nothing, silently
        RejectedCase{R"(s =~ "(x{1,50}){1,50}")", 0, "regular expression too large for the matcher",
                     22},
        RejectedCase{R"("a{9876543210}" !~ s)", 0, "regular expression too large for the matcher",
                     20},
        RejectedCase{R"(s =~~ "(a{2}){501}" && i == 1)", 0,
                     "regular expression too large for the matcher", 19},
        RejectedCase{R"(s !~~ "a{1001}")", 0, "regular expression too large for the matcher", 15},
        RejectedCase{"s == 1", 0, "relational operator has incompatible arguments\n", 6},
        RejectedCase{R"(i < "1" && j == 1)", 0, "relational operator has incompatible arguments\n",
                     7},
        RejectedCase{"i % 1.5 == 0", 0, "arguments to '%' must be integer values.", 7},
        RejectedCase{"i << 1.5 == 0", 0, "arguments to '<<' must be integer values.", 4},
        RejectedCase{"f >> 1 == 0", 0, "arguments to '>>' must be integer values.", 4},
        RejectedCase{R"("a" % 2 == 0)", 0, "arguments to '%' must be integer values.", 7},
        // the later comparison's failure reports nothing more
        RejectedCase{"s + 1 == 2", 0, "both arguments for operator must be numbers", 5},
        // a semantic error first, then a syntax error: still one report
        RejectedCase{"s == 1 && i", 1, "relational operator has incompatible arguments\n", 6}));

TEST_F(FrontendTest, ErrorsGoToTheKernelAsQueryErrors) {
  zk::clearReports();
  // Runs the parse directly, since Parsed keeps just the message of an error and this test needs
  // its level and number. A result of 1 leaves no tree to release.
  startParse("i ==", item);
  EXPECT_EQ(parsePredicate(), 1);
  const auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].number, 8010);
}

TEST_F(FrontendTest, NextParseStartsAfresh) {
  // This parse sets errorReported; if startParse did not clear it, the next one could not count as
  // accepted.
  EXPECT_EQ(parseItem("s == 1").errors.size(), 1u);
  const Parsed next = parseItem("i == 1");
  EXPECT_TRUE(next.accepted());
  EXPECT_TRUE(next.errors.empty());
}

TEST_F(FrontendTest, CaseFoldingRecompilesTheLiteral) {
  const zk::Slot s = store.slot(item, "s").value();
  zpiHandle<zzObj> object = store.createObject(item);
  ASSERT_TRUE(store.setText(object, s, "Apple"));
  for (const char* text : {R"(s =~~ "aPP.*")", R"("APPLE" =~~ s)"}) {
    Parsed parsed = parseItem(text);
    ASSERT_TRUE(parsed.accepted()) << text;
    ASSERT_EQ(parsed.root->evaluate(object), 1);
    EXPECT_TRUE(parsed.root->getTruth()) << text;
  }
  // The same pattern without case folding must fail, or the matches above would prove nothing
  // about "=~~".
  Parsed sensitive = parseItem(R"(s =~ "aPP.*")");
  ASSERT_EQ(sensitive.root->evaluate(object), 1);
  EXPECT_FALSE(sensitive.root->getTruth());
}

TEST_F(FrontendTest, AcceptedPredicatesEvaluate) {
  zpiHandle<zzObj> object = store.createObject(item);
  ASSERT_TRUE(store.setInteger(object, store.slot(item, "i").value(), 3));
  ASSERT_TRUE(store.setFloat(object, store.slot(item, "f").value(), 2.5));
  ASSERT_TRUE(store.setText(object, store.slot(item, "s").value(), "abc"));
  // With i 3, f 2.5 and s "abc": 3 * 2 + 1 = 7, 3 << 2 = 12, 3 % 2 = 1, 3 - 4 = -1 and 2.5 * 3 =
  // 7.5. In the first case with oversized patterns the equality fails and "<" decides, as "b"
  // sorts before "{". The nested pattern of the last case allows 30 * 30 = 900 repeats and is
  // accepted, unlike the 50 * 50 = 2500 among the rejected texts.
  const struct {
    const char* text;
    bool truth;
  } cases[] = {{"i * 2 + 1 == 7", true},
               {"i << 2 == 12 && f > 2", true},
               {"i % 2 == 1 and s =~ \"a.c\"", true},
               {"! (i == 3 || f < 0)", false},
               {"i - 4 < 0 && i == -3", false},
               {"f * i == 7.5", true},
               // an oversized pattern is only text where nothing matches it
               {"s == \"a{1001}\" || s < \"a{9876543210}\"", true},
               {"s =~ \"(x{1,30}){1,30}\" || s =~ \"ab.\"", true}};
  for (const auto& c : cases) {
    Parsed parsed = parseItem(c.text);
    ASSERT_TRUE(parsed.accepted()) << c.text;
    ASSERT_EQ(parsed.root->evaluate(object), 1) << c.text;
    EXPECT_EQ(parsed.root->getTruth(), c.truth) << c.text;
  }
}

class Nesting : public FrontendTest {
 protected:
  static std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int n = 0; n < times; ++n) text += part;
    return text;
  }
  static std::string parenthesised(const std::string& inner, int depth) {
    return repeated("(", depth) + inner + repeated(")", depth);
  }
};

TEST_F(Nesting, AFewHundredParenthesesMoveTheStacksToTheHeap) {
  // The second text nests on both sides of "==", so the stacks grow twice in one parse, the second
  // time with the left operand still held.
  for (const std::string& text :
       {parenthesised("i == 1", 600), parenthesised("i", 600) + " == " + parenthesised("1", 600),
        repeated("! ", 600) + "i == 1"}) {
    const Parsed parsed = parseItem(text.c_str());
    EXPECT_TRUE(parsed.accepted()) << text.substr(0, 20);
  }
}

TEST_F(Nesting, TenThousandDeepExhaustsTheStacks) {
  // 10000 parentheses or "!" pass the 9999 stack entries by themselves. In the third text a round
  // of "i + (" leaves three entries, a value, the "+" and the "(", so 5000 rounds would take
  // 15000.
  for (const std::string& text : {parenthesised("i == 1", 10000), repeated("!", 10000) + "i == 1",
                                  repeated("i + (", 5000) + "1" + repeated(")", 5000) + " == 1"}) {
    const Parsed parsed = parseItem(text.c_str());
    EXPECT_EQ(parsed.result, 2);
    EXPECT_EQ(parsed.root, nullptr);
    ASSERT_EQ(parsed.errors.size(), 1u);
    // rfind from position 0 tests for a prefix; the character position is left open, as it depends
    // on where the stack filled up.
    EXPECT_EQ(parsed.errors[0].rfind("Query Processor: memory exhausted (at character ", 0), 0u)
        << parsed.errors[0];
  }
}

// The stacks hold at most 9999 entries: the first state, one per "(", and
// three for the value, "==" and the literal of the comparison inside.
TEST_F(Nesting, TheLastStackEntryIsUsable) {
  // 1 + 9995 + 3 = 9999 entries just fit; one more parenthesis would need 10000, and the parse
  // gives up with 2.
  EXPECT_EQ(parseItem(parenthesised("1 == 1", 9995).c_str()).result, 0);
  EXPECT_EQ(parseItem(parenthesised("1 == 1", 9996).c_str()).result, 2);
}

TEST_F(Nesting, TreesStopAtTheDepthLimit) {
  // A comparison of two leaves is two levels deep, each "!" adds one.
  const int deepest = zqrMaxTreeDepth - 2;
  EXPECT_TRUE(parseItem((repeated("!", deepest) + "i == 1").c_str()).accepted());
  const Parsed tooDeep = parseItem((repeated("!", deepest + 1) + "i == 1").c_str());
  // Too deep a tree is a semantic error: the grammar still runs to its end and gives 0, so the
  // refusal shows in the report and not in the result.
  EXPECT_EQ(tooDeep.result, 0);
  ASSERT_EQ(tooDeep.errors.size(), 1u);
  EXPECT_EQ(tooDeep.errors[0].rfind("Query Processor: expression nested too deeply", 0), 0u);
  // i + 1 + ... is one level per "+", and the comparison one more.
  EXPECT_TRUE(parseItem(("i" + repeated(" + 1", deepest) + " == 1").c_str()).accepted());
  EXPECT_FALSE(parseItem(("i" + repeated(" + 1", deepest + 1) + " == 1").c_str()).accepted());
  // Conversions count: i converted to floating is one level more.
  EXPECT_FALSE(parseItem(("i" + repeated(" + 1", deepest) + " == 1.0").c_str()).accepted());
}

// What recurses over a tree copes with the deepest ones the parser builds.
TEST_F(Nesting, TheDeepestTreesEvaluateAndPrint) {
  const int deepest = zqrMaxTreeDepth - 2;
  zpiHandle<zzObj> object = store.createObject(item);
  ASSERT_TRUE(store.setInteger(object, store.slot(item, "i").value(), 1));
  // The first and last cases count on deepest being even, hence on an even zqrMaxTreeDepth: two
  // "!" cancel out, and 1 - (1 - i) is i again, while an odd count would make both false. The "*"
  // chain grows to the left, the "-" chain to the right.
  const struct {
    std::string text;
    bool truth;
  } cases[] = {{repeated("!", deepest) + "i == 1", true},
               {"i" + repeated(" * 1", deepest) + " == 1", true},
               {repeated("1 - (", deepest) + "i" + repeated(")", deepest) + " == 1", true}};
  for (const auto& c : cases) {
    Parsed parsed = parseItem(c.text.c_str());
    ASSERT_TRUE(parsed.accepted()) << c.text.substr(0, 20);
    ASSERT_EQ(parsed.root->evaluate(object), 1);
    EXPECT_EQ(parsed.root->getTruth(), c.truth) << c.text.substr(0, 20);
    EXPECT_FALSE(testsupport::stdoutOf([&] { parsed.root->print(0); }).empty());
  }
}

TEST_F(Nesting, ParenthesesAddNoDepth) {
  // The additions, the leaf i and the comparison use up the depth limit exactly, so a single level
  // added by the 302 pairs of parentheses would have the text refused.
  const std::string operand = parenthesised("i", 300) + repeated(" + 1", zqrMaxTreeDepth - 2);
  EXPECT_TRUE(parseItem(("((" + operand + " == 1))").c_str()).accepted());
}

// A megabyte of arithmetic must neither build a tree that deep nor take
// the stack down when what was built is released.
TEST_F(Nesting, AMegabyteChainIsCutOff) {
  // Both chains pass the depth limit, yet one report is expected, because the later failure stays
  // silent. Parsing goes on to the end of the text, hence the result of 0.
  const std::string text =
      "i" + repeated("+1", 500000) + " == 1 && i" + repeated("*2", 500000) + " == 0";
  const Parsed parsed = parseItem(text.c_str());
  EXPECT_EQ(parsed.result, 0);
  ASSERT_EQ(parsed.errors.size(), 1u);
  EXPECT_EQ(parsed.errors[0].rfind("Query Processor: expression nested too deeply", 0), 0u);
}

// The type codes are checked before the casts, since an operand may be something other than text.
// Both strings are read up to their terminating NUL.
bool textContains(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  return leftType == zqrString && rightType == zqrString &&
         std::string(static_cast<const char*>(left)).find(static_cast<const char*>(right)) !=
             std::string::npos;
}
// Takes a 32-bit attribute on the left and a 64-bit literal on the right without looking at the
// type codes, so it fits "i divides 4" but not the reverse order. The divisor must not be 0.
bool isMultipleOf(const void* left, const void* right, int32_t, int32_t) {
  const auto number = *static_cast<const int32_t*>(left);
  const auto divisor = *static_cast<const int64_t*>(right);
  return number % divisor == 0;
}

class UserOperators : public FrontendTest {
 protected:
  void SetUp() override {
    // Has to come first: it resets the store and defines the class whose id createObject needs.
    FrontendTest::SetUp();
    ASSERT_EQ(operators.registerOperator("contains", textContains), 1);
    ASSERT_EQ(operators.registerOperator("divides", isMultipleOf), 1);
    object = store.createObject(item);
    ASSERT_TRUE(store.setText(object, store.slot(item, "s").value(), "banana"));
    ASSERT_TRUE(store.setInteger(object, store.slot(item, "i").value(), 12));
  }
  bool truthOf(const char* text) {
    Parsed parsed = parseItem(text, &operators);
    EXPECT_TRUE(parsed.accepted()) << text;
    // ASSERT macros cannot be used in a function that returns a value, so the failed case leaves
    // here by hand, before a root that may be null is dereferenced.
    if (!parsed.accepted()) return false;
    EXPECT_EQ(parsed.root->evaluate(object), 1);
    return parsed.root->getTruth();
  }

  zqrUserOperatorSet operators;
  zpiHandle<zzObj> object;
};

TEST_F(UserOperators, BuildRelationsWithTheirOwnFunctions) {
  EXPECT_EQ(shape(parseItem(R"(s contains "nan")", &operators).root.get()), R"((User s "nan"))");
  EXPECT_TRUE(truthOf(R"(s contains "nan")"));
  EXPECT_FALSE(truthOf(R"(s contains "x")"));
  // Each relation keeps the function of its own token.
  EXPECT_TRUE(truthOf(R"(s contains "an" && i divides 4)"));
  // 12 % 5 is 2 and "banana" has no "x", so both sides are false.
  EXPECT_FALSE(truthOf(R"(i divides 5 || s contains "x")"));
}

TEST_F(UserOperators, TakePartOnlyWhenASetIsPassed) {
  // Without a set "contains" is read as a name, and a name straight after another is a syntax
  // error, placed at the blank behind s.
  const Parsed parsed = parseItem(R"(s contains "nan")");
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.errors, std::vector<std::string>{reported("syntax error", 1)});
}

TEST_F(UserOperators, WithAFailedOperandBuildNothing) {
  const Parsed parsed = parseItem(R"(s + 1 contains "x" || i == 1)", &operators);
  EXPECT_EQ(parsed.result, 0);
  EXPECT_EQ(parsed.errors,
            std::vector<std::string>{reported("both arguments for operator must be numbers", 5)});
  // The failed addition yields null, the relation over it yields null too, and "||" keeps that as
  // its left operand. The tree is still handed over with a result of 0, so a caller must ask
  // accepted(), which looks at errorReported, before evaluating it.
  EXPECT_EQ(shape(parsed.root.get()), "(LogicalOr null (Equal i 1))");
}

}  // namespace

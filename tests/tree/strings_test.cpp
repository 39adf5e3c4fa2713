// String literals, their comparisons, whole-text matching and the exported
// regular-expression helpers.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/scopedlocale.h"
#include "treetest.h"

using namespace treetest;

namespace {

// Checks string literals as operands: ownership of their text, equality by bytes, ordering by the
// locale's collation, and pattern matching that must cover the whole text. Most tests go through
// compare, which builds a comparison of two literals, evaluates it and returns its truth. In a
// match the left literal supplies the pattern and the right one the text. The last tests call the
// exported regular-expression helpers directly, where each successful compile is paired with a
// free.
class Strings : public ParseStateTest {
 protected:
  // left OP right for two string literals.
  bool compare(zqrRelationalOperator& op, const char* left, const char* right) {
    // The comparison takes over both literals and releases them when compare returns.
    zqrRelationalValue comparison(&op, literal(left), literal(right), true);
    EXPECT_EQ(parseOk, 1);
    EXPECT_EQ(comparison.evaluate(object), 1);
    return comparison.getTruth();
  }
};

// A string value without a text, as a broken operand would be.
class NoText final : public zqrValue {
 public:
  // Claims to be a string while getString gives null, so the other side has to check the pointer
  // before comparing.
  bool isString() const override { return true; }
  const char* getString() const override { return nullptr; }
  int evaluate(zpiHandle<zzObj>&) override { return 1; }
};

TEST_F(Strings, LiteralOwnsACopyOfItsText) {
  char source[] = "hello";
  zqrRegularExpressionOrStringLiteral value(source);
  // Changing the source afterwards shows that the literal does not point into it.
  source[0] = 'j';
  EXPECT_STREQ(value.getString(), "hello");
  // For strings the value pointer is the character pointer itself, not the address of a member
  // that holds it.
  EXPECT_EQ(value.getValuePointer(), value.getString());
  EXPECT_EQ(value.getString(), value.text);
  EXPECT_TRUE(value.isString() && value.isConstant());
  EXPECT_FALSE(value.isNumber() || value.isField());
  EXPECT_EQ(value.getDataType(), zqrString);
  EXPECT_EQ(value.evaluate(object), 1);
  EXPECT_EQ(stdoutOf([&] { value.getInteger(); }), "internal: invalid get<Type>() call\n");

  // A null text is stored as an empty string, so getString does not return null here.
  zqrStringLiteralValue empty(nullptr);
  EXPECT_STREQ(empty.getString(), "");
}

TEST_F(Strings, EqualityIsByteEquality) {
  EXPECT_TRUE(compare(zqrEqualOp::instance, "abc", "abc"));
  EXPECT_FALSE(compare(zqrEqualOp::instance, "abc", "ABC"));
  EXPECT_FALSE(compare(zqrEqualOp::instance, "abc", "abcd"));
  EXPECT_FALSE(compare(zqrEqualOp::instance, "", "a"));
  EXPECT_TRUE(compare(zqrNotEqualOp::instance, "abc", "ABC"));
  EXPECT_FALSE(compare(zqrNotEqualOp::instance, "abc", "abc"));
}

TEST_F(Strings, OrderingIsByCollation) {
  // The library never sets a locale: the default one orders bytes.
  EXPECT_TRUE(compare(zqrLessThanOp::instance, "B", "a"));
  EXPECT_TRUE(compare(zqrLessThanOp::instance, "ab", "abc"));
  EXPECT_FALSE(compare(zqrLessThanOp::instance, "abc", "abc"));
  EXPECT_TRUE(compare(zqrLessThanEqualOp::instance, "abc", "abc"));
  EXPECT_TRUE(compare(zqrGreaterThanOp::instance, "b", "abc"));
  EXPECT_FALSE(compare(zqrGreaterThanOp::instance, "abc", "abc"));
  EXPECT_TRUE(compare(zqrGreaterThanEqualOp::instance, "abc", "abc"));
  EXPECT_FALSE(compare(zqrGreaterThanEqualOp::instance, "a", "b"));
  // The texts differ only in the last byte, a8 against a9, and bytes above 7f keep their numeric
  // order.
  EXPECT_TRUE(compare(zqrLessThanOp::instance, "caf\xc3\xa8", "caf\xc3\xa9"));
}

TEST_F(Strings, OrderingFollowsTheProcessLocale) {
  // The three flags start at the opposite of what is expected, so a comparison that never ran
  // could not pass.
  bool lowerFirst = false;
  bool upperAfterLower = false;
  bool equal = true;
  {
    // Leaving the block puts the earlier collation back, also when the test is skipped; the
    // byte-order check at the end depends on it.
    const testsupport::ScopedLocale collation(
        LC_COLLATE, {"en_US.UTF-8", "en_US.utf8", "en_GB.UTF-8", "de_DE.UTF-8"}, "en_US");
    if (!collation.name()) GTEST_SKIP() << "no locale with dictionary collation available";
    SCOPED_TRACE(collation.name());
    // Dictionary order puts a before B, byte order does not.
    lowerFirst = compare(zqrLessThanOp::instance, "a", "B");
    upperAfterLower = compare(zqrGreaterThanOp::instance, "B", "a");
    // Equality stays byte equality whatever the collation.
    equal = compare(zqrEqualOp::instance, "a", "A");
  }
  EXPECT_TRUE(lowerFirst);
  EXPECT_TRUE(upperAfterLower);
  EXPECT_FALSE(equal);
  EXPECT_TRUE(compare(zqrLessThanOp::instance, "B", "a"));  // back to byte order
}

// A missing text is not treated as an empty one: every comparison is false except inequality.
TEST_F(Strings, OtherWithoutTextComparesWithNothing) {
  zqrStringLiteralValue value("a");
  NoText none;
  EXPECT_FALSE(value.isEqual(none));
  EXPECT_TRUE(value.isNotEqual(none));
  EXPECT_FALSE(value.isLessThan(none));
  EXPECT_FALSE(value.isGreaterThan(none));
  EXPECT_FALSE(value.isLessThanEqual(none));
  EXPECT_FALSE(value.isGreaterThanEqual(none));
  // This pattern would match any text, even an empty one, so false can only mean that the null was
  // noticed.
  zqrRegularExpressionOrStringLiteral pattern(".*");
  EXPECT_FALSE(pattern.matchesRegularExpression(none));
}

// ---- matching ------------------------------------------------------------------

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// Finding the pattern somewhere is not enough: b fails on abc, while .*b.* succeeds. For a|ab
// against ab the longer alternative has to be taken, since stopping at a would leave b uncovered.
// An empty pattern matches only an empty text.
const MatchCase matchCases[] = {
    {"ab.*", "abc", true},      {"b", "abc", false},   {".*b.*", "abc", true},
    {"ab", "abc", false},       {"bc", "abc", false},  {"a|ab", "ab", true},
    {"x.z", "xyz", true},       {"xyz", "x.z", false}, {"", "", true},
    {"", "a", false},           {"a*", "", true},      {"AB.*", "abc", false},
    {"(a|b)+c", "abbac", true},
};

TEST_F(Strings, MatchMustCoverTheWholeText) {
  for (const MatchCase& c : matchCases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.text);
    EXPECT_EQ(compare(zqrRECompareOp::instance, c.pattern, c.text), c.matches);
    // The negated operator must give the exact opposite for the same pair.
    EXPECT_EQ(compare(zqrRENotCompareOp::instance, c.pattern, c.text), !c.matches);
  }
}

TEST_F(Strings, CaseFoldingRecompilesThePattern) {
  auto* pattern = new zqrRegularExpressionOrStringLiteral("AB.*");
  // Folding is compiled into the pattern, so it has to happen before the comparison is evaluated.
  pattern->recompileIgnoringCase();
  EXPECT_TRUE(pattern->isRegularExpression());
  zqrRelationalValue matches(&zqrRECompareNoCaseOp::instance, pattern, literal("abc"), true);
  ASSERT_EQ(matches.evaluate(object), 1);
  EXPECT_TRUE(matches.getTruth());

  // A second literal is needed because the first one now belongs to the comparison above.
  auto* again = new zqrRegularExpressionOrStringLiteral("AB.*");
  again->recompileIgnoringCase();
  zqrRelationalValue differs(&zqrRENotCompareNoCaseOp::instance, again, literal("abc"), true);
  ASSERT_EQ(differs.evaluate(object), 1);
  EXPECT_FALSE(differs.getTruth());

  // Folding case does not loosen the whole-text rule.
  zqrRegularExpressionOrStringLiteral prefix("AB");
  prefix.recompileIgnoringCase();
  zqrRegularExpressionOrStringLiteral text("abc");
  EXPECT_FALSE(prefix.matchesRegularExpression(text));
}

// The open group keeps the pattern from compiling, but the text survives for equality and
// ordering. A match against it is false and its negation true, both with status 1, so a broken
// pattern does not make the predicate unknown.
TEST_F(Strings, InvalidPatternIsStillAString) {
  auto* broken = new zqrRegularExpressionOrStringLiteral("(ab");
  EXPECT_FALSE(broken->isRegularExpression());
  zqrRelationalValue equal(&zqrEqualOp::instance, broken, literal("(ab"), true);
  ASSERT_EQ(equal.evaluate(object), 1);
  EXPECT_TRUE(equal.getTruth());
  EXPECT_TRUE(compare(zqrLessThanOp::instance, "(ab", "b"));
  EXPECT_FALSE(compare(zqrRECompareOp::instance, "(ab", "(ab"));
  EXPECT_TRUE(compare(zqrRENotCompareOp::instance, "(ab", "(ab"));

  zqrRegularExpressionOrStringLiteral stillBroken("(ab");
  stillBroken.recompileIgnoringCase();
  EXPECT_FALSE(stillBroken.isRegularExpression());
}

TEST_F(Strings, MatchingANonStringIsAnInternalMisuse) {
  zqrRegularExpressionOrStringLiteral pattern("1");
  zqrIntegerConstantValue one(sig(1));
  // Starts as true so that the false below must come from the call.
  bool matched = true;
  EXPECT_EQ(stdoutOf([&] { matched = pattern.matchesRegularExpression(one); }),
            "internal: invalid operator called\n");
  EXPECT_FALSE(matched);
  // The plain literal has no pattern at all.
  zqrStringLiteralValue plain("1");
  EXPECT_FALSE(plain.isRegularExpression());
  // The argument does have a pattern, but the one that counts belongs to the object the method is
  // called on.
  EXPECT_EQ(stdoutOf([&] { matched = plain.matchesRegularExpression(pattern); }),
            "internal: invalid operator called\n");
  EXPECT_FALSE(matched);
}

TEST_F(Strings, LiteralWithoutMemoryFailsTheBuild) {
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    // With skip 0 the first literal already fails; with skip 1 it succeeds and the second one
    // fails.
    zk::failAllocations(1, skip);
    std::unique_ptr<zqrValue> first;
    try {
      // If the constructor throws, reset is not reached and first stays empty.
      first.reset(new zqrStringLiteralValue("first"));
      // The second text cannot be copied.
      std::unique_ptr<zqrValue> second(new zqrRegularExpressionOrStringLiteral("second"));
      ADD_FAILURE() << "no allocation failed";
    } catch (const std::bad_alloc&) {
    }
    // Lifted before the checks, so that the simulated shortage does not reach later allocations.
    zk::resetAllocationFailures();
    EXPECT_EQ(first != nullptr, skip == 1);
  }
}

// ---- exported helpers -------------------------------------------------------------

TEST(RegularExpressionHelpers, CompileMatchAndFree) {
  regex_t re{};
  // Bad syntax, a missing pattern and a missing target are all answered with false, and re can be
  // used again without a free.
  EXPECT_FALSE(zqrCompileRE("(ab", &re, 0));
  EXPECT_FALSE(zqrCompileRE(nullptr, &re, 0));
  EXPECT_FALSE(zqrCompileRE("ab", nullptr, 0));

  // The last argument selects case folding: 1 lets ab match AB, 0 does not.
  ASSERT_TRUE(zqrCompileRE("ab", &re, 1));
  EXPECT_TRUE(zqrExecRE("AB", &re));
  EXPECT_TRUE(zqrExecRE("ab", &re));
  EXPECT_FALSE(zqrExecRE("ABC", &re));
  EXPECT_FALSE(zqrExecRE(nullptr, &re));
  // Free before compiling into the same variable again, or the first expression's memory is lost.
  zqrFreeRE(&re);

  ASSERT_TRUE(zqrCompileRE("ab", &re, 0));
  EXPECT_FALSE(zqrExecRE("AB", &re));
  EXPECT_TRUE(zqrExecRE("ab", &re));
  EXPECT_FALSE(zqrExecRE("xab", &re));
  zqrFreeRE(&re);
  zqrFreeRE(nullptr);
}

TEST(RegularExpressionHelpers, WholeTextMatchOnCompiledExpression) {
  regex_t re{};
  // Compiled without the helper, which shows that the whole-text rule is applied during matching
  // and needs no anchors in the pattern.
  ASSERT_EQ(zz_regcomp(&re, "a+", ZZ_REG_EXTENDED), 0);
  EXPECT_TRUE(zqrMatchesWholeText(re, "aaa"));
  EXPECT_FALSE(zqrMatchesWholeText(re, "aab"));
  EXPECT_FALSE(zqrMatchesWholeText(re, "baa"));
  EXPECT_FALSE(zqrMatchesWholeText(re, ""));
  zz_regfree(&re);
}

}  // namespace

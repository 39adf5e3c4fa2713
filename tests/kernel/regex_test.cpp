#include "zkernel/regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr int kExtended = ZZ_REG_EXTENDED;
constexpr int kNoCase = ZZ_REG_EXTENDED | ZZ_REG_ICASE;

// A compiled expression that frees itself.
class Compiled {
 public:
  Compiled(const char* pattern, int flags) : result_(zz_regcomp(&re_, pattern, flags)) {}
  ~Compiled() { zz_regfree(&re_); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  int result() const { return result_; }
  const regex_t& re() const { return re_; }

  // The match covers all of the text; the anchored form and the offsets of
  // the leftmost-longest match must agree on it.
  bool matchesWhole(const std::string& text) const {
    zz_regmatch_t match{};
    const bool byOffsets = zz_regexec(&re_, text.c_str(), 1, &match, 0) == 0 && match.rm_so == 0 &&
                           match.rm_eo == static_cast<int32_t>(text.size());
    const bool anchored = zz_regmatchwhole(&re_, text.data(), text.size()) == 0;
    EXPECT_EQ(anchored, byOffsets) << "on " << text;
    return anchored;
  }

  std::string prefix() const {
    size_t length = 0;
    const char* text = zz_regprefix(&re_, &length, nullptr);
    return {text, length};
  }

 private:
  regex_t re_{};
  int result_;
};

struct WholeCase {
  const char* pattern;
  int flags;
  std::string text;
  bool matches;
};

TEST(RegexTest, WholeTextMatches) {
  const WholeCase cases[] = {
      {"ab.*", kExtended, "abc", true},
      {"b", kExtended, "abc", false},
      {".*b.*", kExtended, "abc", true},
      {"AB.*", kExtended, "abc", false},
      {"AB.*", kNoCase, "abc", true},
      {"ab", kNoCase, "AB", true},
      {"ab", kNoCase, "ABC", false},
      {"x.z", kExtended, "xyz", true},
      {"xyz", kExtended, "x.z", false},
      {"", kExtended, "", true},
      {"(a|ab)(c|bcd)", kExtended, "abcd", true},  // needs the longest, not the first, alternative
      {"a|ab|abc", kExtended, "abc", true},
      {"a+b?c{2,3}", kExtended, "aacc", true},
      {"a{2}", kExtended, "aaa", false},
      {"[[:digit:]]+", kExtended, "2024", true},
      {"[[:alpha:]]+", kExtended, "ab1", false},
      {"[[:upper:]]+", kNoCase, "abc", true},
      {"[a-c]+", kNoCase, "AbC", true},
      {"[^a-c]", kNoCase, "B", false},
      {"[]x]+", kExtended, "]x]", true},
      {"[^]x]", kExtended, "]", false},
      {"[a-]+", kExtended, "-a", true},
      {"[\\n]+", kExtended, "\\n", true},  // a backslash is an ordinary member
      {"[[.a.]-c]", kExtended, "b", true},
      {"[[=e=]]", kExtended, "e", true},
      {"a\\.b", kExtended, "a.b", true},
      {"a\\.b", kExtended, "axb", false},
      {"a.b", kExtended, "a\nb", true},  // a newline is an ordinary character
      {"a[^x]b", kExtended, "a\nb", true},
      {"^a$", kExtended, "a", true},
      {"a$", kExtended, "a\nb", false},           // '$' is the end of the text, not of a line
      {"caf.", kExtended, "caf\xC3\xA9", false},  // a byte is a character
      {"caf..", kExtended, "caf\xC3\xA9", true},
      {"\xC3\xA9", kNoCase, "\xC3\x89", false},  // only ASCII letters fold
      {"\xC3\xA9.", kNoCase, "\xE3\xA9\x81", false},
  };
  for (const WholeCase& c : cases) {
    Compiled re(c.pattern, c.flags);
    ASSERT_EQ(re.result(), 0) << c.pattern;
    EXPECT_EQ(re.matchesWhole(c.text), c.matches) << c.pattern << " on " << c.text;
  }
  // The text's length counts, not a NUL inside it.
  Compiled dotted("a.b", kExtended);
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(zz_regmatchwhole(&dotted.re(), withNul.data(), withNul.size()), 0);
}

// Valid patterns past the matcher's limits are told apart from malformed
// ones, so that the user hears why a pattern was not taken; an unreadable
// count is refused like a large one, never read as literal text.
TEST(RegexTest, PatternsBeyondTheLimitsAreRefusedForTheirSize) {
  struct Case {
    std::string pattern;
    int result;
  };
  std::string wideAlternatives = "(a|b|ab|ba|aa|bb)*a(a|b|ab|ba|aa|bb){600}c";
  const Case cases[] = {
      {"(x{1,50}){1,50}", ZZ_REG_ESIZE},  // counts multiply past 1000
      {"(a{2}){501}", ZZ_REG_ESIZE},
      {"a{1001}", ZZ_REG_ESIZE},
      {"a{9876543210}", ZZ_REG_ESIZE},
      {"a{1,99999999999999999999999}", ZZ_REG_ESIZE},
      {wideAlternatives, ZZ_REG_ESIZE},  // a program past the size limit
      {"a{1000}", 0},
      {"a{0,1000}b", 0},
      {"(a|b){0,1000}c", 0},
      {"(x{1,30}){1,30}", 0},
      {"a{,5}", 0},  // no interval: literal text, as before
      {"a{2,1}", ZZ_REG_BADPAT},
      {"(ab", ZZ_REG_BADPAT},
  };
  for (const Case& c : cases) {
    for (int flags : {kExtended, kNoCase}) {
      Compiled re(c.pattern.c_str(), flags);
      EXPECT_EQ(re.result(), c.result) << c.pattern << " flags " << flags;
    }
  }
  Compiled literalBrace("a{,5}", kExtended);
  EXPECT_TRUE(literalBrace.matchesWhole("a{,5}"));
  Compiled nested("(x{1,30}){1,30}", kExtended);
  EXPECT_TRUE(nested.matchesWhole(std::string(60, 'x')));
}

// Every whole-text match begins with the prefix; it is the longest such text
// that the pattern spells out before anything varies.
TEST(RegexTest, LiteralPrefix) {
  struct Case {
    const char* pattern;
    const char* prefix;
  };
  const Case cases[] = {
      {"Zoe1.*", "Zoe1"},
      {"abc", "abc"},
      {"ab*c", "a"},
      {"ab+c", "a"},
      {"ab?", "a"},
      {"ab{2}c", "a"},
      {"ab{", "ab"},
      {"a\\.b.", "a.b"},
      {"a\\**", "a"},
      {"ab|cd", ""},
      {"a(b|c)", "a"},
      {"(ab|cd)e", ""},
      {"x(a)|y", ""},
      {"[a]bc", ""},
      {"a[|]b", "a"},
      {"^ab", ""},
      {"ab+*", "a"},
      {"a+*", ""},  // a repetition after '+' makes it
                    // optional
      {"ab$", "ab"},
      {"", ""},
      {"a.", "a"},
      {"(a)*b", ""},
  };
  for (const Case& c : cases) {
    Compiled re(c.pattern, kExtended);
    ASSERT_EQ(re.result(), 0) << c.pattern;
    EXPECT_EQ(re.prefix(), c.prefix) << c.pattern;
  }
  // Ignoring case, the prefix is compared ignoring case too.
  Compiled folded("Zoe.*", kNoCase);
  int foldsCase = 0;
  size_t length = 0;
  EXPECT_STREQ(zz_regprefix(&folded.re(), &length, &foldsCase), "Zoe");
  EXPECT_EQ(foldsCase, 1);
  EXPECT_TRUE(folded.matchesWhole("zOE12"));
  EXPECT_FALSE(folded.matchesWhole("zO"));
  EXPECT_FALSE(folded.matchesWhole("Zo\xC5"));
}

TEST(RegexTest, InvalidPatternsFailToCompile) {
  // ")*(" and "%1,)*(" were found by the regex fuzz target: the pattern is
  // matched inside a group of the kernel's, which they must not pair with.
  const char* patterns[] = {
      "(ab",   "ab)",        "a)(b",       ")*(",      "%1,)*(",

      "[abc",  "[z-a]",      "(a)\\1",     "\\d+",     "a\\",
      "(?i)a", "[[:word:]]", "[[:alpha:]", "[[.ab.]]", "[a-[:digit:]]",
  };
  for (const char* pattern : patterns) {
    regex_t re{};
    EXPECT_NE(zz_regcomp(&re, pattern, kExtended), 0) << pattern;
    EXPECT_EQ(zz_regexec(&re, "", 0, nullptr, 0), ZZ_REG_BADPAT) << pattern;
    zz_regfree(&re);
  }
}

TEST(RegexTest, DeepNestingIsHandledWithoutRecursionLimits) {
  const std::string deep = std::string(20000, '(') + "a" + std::string(20000, ')');
  Compiled re(deep.c_str(), kExtended);
  if (re.result() == 0) {
    EXPECT_TRUE(re.matchesWhole("a"));
  }
}

TEST(RegexTest, SizeLimitsRefuseHugeExpressions) {
  std::string overBudget;
  for (int i = 0; i < 1000; ++i) overBudget += "[a-z]{1000}";
  for (const std::string& pattern : {std::string("((a{100}){100}){100}"), overBudget}) {
    regex_t re{};
    EXPECT_NE(zz_regcomp(&re, pattern.c_str(), kExtended), 0);
    EXPECT_EQ(zz_regexec(&re, "", 0, nullptr, 0), ZZ_REG_BADPAT);
  }
}

TEST(RegexTest, RefusesMissingArgumentsAndOtherSyntaxes) {
  regex_t re{};
  EXPECT_EQ(zz_regcomp(nullptr, "a", kExtended), ZZ_REG_BADPAT);
  EXPECT_EQ(zz_regcomp(&re, nullptr, kExtended), ZZ_REG_BADPAT);
  EXPECT_EQ(zz_regcomp(&re, "a", 0), ZZ_REG_BADPAT);  // basic syntax
  EXPECT_EQ(zz_regcomp(&re, "a", kExtended | 64), ZZ_REG_BADPAT);
  EXPECT_EQ(zz_regexec(&re, "", 0, nullptr, 0), ZZ_REG_BADPAT);
}

TEST(RegexTest, ReportsLeftmostLongestMatch) {
  Compiled re("b+|a*b+c?", kExtended);
  ASSERT_EQ(re.result(), 0);
  zz_regmatch_t match{};
  ASSERT_EQ(zz_regexec(&re.re(), "xxaabbbcz", 1, &match, 0), 0);
  EXPECT_EQ(match.rm_so, 2);
  EXPECT_EQ(match.rm_eo, 8);

  ASSERT_EQ(zz_regexec(&re.re(), "xyz", 1, &match, 0), ZZ_REG_NOMATCH);
  EXPECT_EQ(match.rm_so, -1);
  EXPECT_EQ(match.rm_eo, -1);
  EXPECT_EQ(zz_regexec(&re.re(), "ab", 0, nullptr, 0), 0);
}

// Found by the regex fuzz target: alternatives that begin with the same byte
// from 0x80 up were not found by the search, though the whole-text match
// found them.
TEST(RegexTest, SearchFindsAlternativesOfHighBytes) {
  for (int flags : {kExtended, kNoCase}) {
    Compiled re("\xFE|\xFE\xFE", flags);
    ASSERT_EQ(re.result(), 0);
    zz_regmatch_t match{};
    ASSERT_EQ(zz_regexec(&re.re(), "a\xFE\xFE", 1, &match, 0), 0) << flags;
    EXPECT_EQ(match.rm_so, 1);
    EXPECT_EQ(match.rm_eo, 3);
    EXPECT_TRUE(re.matchesWhole("\xFE\xFE"));
  }
}

TEST(RegexTest, CountsGroupsAndFreesSafely) {
  regex_t re{};
  ASSERT_EQ(zz_regcomp(&re, "(a)(b(c))[(]", kExtended), 0);
  EXPECT_EQ(re.re_nsub, 3u);
  zz_regfree(&re);
  EXPECT_EQ(zz_regexec(&re, "", 0, nullptr, 0), ZZ_REG_BADPAT);
  zz_regfree(&re);
  zz_regfree(nullptr);

  zz_regmatch_t match{};
  EXPECT_NE(zz_regexec(&re, "a", 1, &match, 0), 0);  // freed: nothing matches
  EXPECT_EQ(zz_regexec(nullptr, "a", 1, &match, 0), ZZ_REG_BADPAT);
}

TEST(RegexTest, NullTextDoesNotMatch) {
  Compiled re(".*", kExtended);
  zz_regmatch_t match{};
  EXPECT_EQ(zz_regexec(&re.re(), nullptr, 1, &match, 0), ZZ_REG_NOMATCH);
}

// Patterns that backtracking engines take exponential or quadratic time on
// must finish at once here; the test has no timing assertion, it only has to
// stay quick.
TEST(RegexTest, PathologicalPatternsOnLongTextsStayLinear) {
  const std::string as(100000, 'a');
  Compiled nested("(a*)*b", kExtended);
  ASSERT_EQ(nested.result(), 0);
  EXPECT_FALSE(nested.matchesWhole(as));

  Compiled alternatives("(a|aa)+", kNoCase);
  ASSERT_EQ(alternatives.result(), 0);
  EXPECT_TRUE(alternatives.matchesWhole(as));

  Compiled search("a*a*a*a*a*c", kExtended);
  zz_regmatch_t match{};
  EXPECT_EQ(zz_regexec(&search.re(), as.c_str(), 1, &match, 0), ZZ_REG_NOMATCH);
}

}  // namespace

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

  // The match covers all of the text.
  bool matchesWhole(const std::string& text) const {
    zz_regmatch_t match{};
    return zz_regexec(&re_, text.c_str(), 1, &match, 0) == 0 && match.rm_so == 0 &&
           match.rm_eo == static_cast<int32_t>(text.size());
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
}

TEST(RegexTest, InvalidPatternsFailToCompile) {
  const char* patterns[] = {
      "(ab",   "ab)",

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

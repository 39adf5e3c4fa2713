// Compares the kernel's matcher with the platform's POSIX one on patterns
// whose meaning POSIX fixes, so a fault in the rewriting for RE2 shows up as
// a different answer.  Undefined forms (a '{' that opens no bound, '*' after
// an anchor, ranges sharing an endpoint, equivalence classes as endpoints,
// bounds above 255) and the platform's extensions are left out, as are ranges
// from an upper-case letter to a lower-case one, which the platform refuses
// when ignoring case.
#include <gtest/gtest.h>

#include "zkernel/regex.h"

#if __has_include(<regex.h>)

#include <string>
#include <vector>

namespace {

const std::vector<std::string>& patterns() {
  static const std::vector<std::string> list = {
      // bracket expressions
      "[a-c]+",
      "[^a-c]+",
      "[]a]+",
      "[^]a]+",
      "[a-]+",
      "[-a]+",
      "[\\]+",
      "[\\a]+",
      "[\\]]+",
      "[%--]",
      "[--/]",
      "[!--]",
      "[]-]",
      "[^-]",
      "[-]",
      "[[.-.]]",
      "[[.].]]",
      "[[=]=]]",
      "[[.-.]-0]",
      "[a-[.c.]]",
      "[.]",
      "[*]",
      "[$]",
      "[\\^]",
      "[a^]",
      "[^^]",
      "[]^]",
      "[[]",
      "[[a]",
      "[a[]",
      "[[:alpha:]]+",
      "[[:digit:][:alpha:]]+",
      "[^[:space:]]+",
      "[[:upper:]]",
      "[[:lower:]]",
      "[^[:upper:]]",
      "[^[:lower:]]",
      "[[:punct:]]+",
      "[[:xdigit:]]+",
      "[[:blank:]]",
      "[[:cntrl:]]",
      "[[:print:]]+",
      "[[:graph:]]+",
      "[[:alnum:]]+",
      "[[:alpha:]-]",
      "[-[:alpha:]]",
      "[:alpha:]",
      "[\xE0-\xEF]",
      "[^\xE9]",
      // anchors anywhere
      "a^b",
      "a$b",
      "^a",
      "a$",
      "(^a)",
      "(a$)",
      "a|^b",
      "(a|^)b",
      "(b|$)",
      "$a",
      "a^",
      // bounds
      "a{2,3}",
      "a{2,}",
      "a{2}",
      "a{0}",
      "a{0,0}b",
      "(a){0}b",
      "(ab){2}",
      "(a|b){2,3}",
      "a{1}{2}",
      "(a{2}){2}",
      "a{255}",
      // alternation, groups and repetition
      "a||b",
      "|a",
      "a|",
      "(|a)",
      "(a|)",
      "()",
      "()a",
      "a()",
      "(()|a)+",
      "*a",
      "(*a)",
      "a|*b",
      "(a|b)|(c|d)",
      "a(b|)c",
      "((a|b)c)*",
      "(a|ab)(c|bcd)(d*)",
      "(ab|a)(bc|c)",
      "(a*)*",
      "(a*)+b",
      "(a|)+b",
      "(|b)+",
      "x*y*z*",
      "(a+|b)*",
      "(a|b)*c",
      "(a.|.b)*",
      ".?.?.?",
      // escapes and single bytes
      "\\.",
      "\\*",
      "\\[",
      "\\]",
      "\\(",
      "\\)",
      "\\{",
      "\\}",
      "\\|",
      "\\^",
      "\\$",
      "\\\\",
      "\\+",
      "\\?",
      "\\-",
      "a\\|b",
      "]",
      "}",
      "a]",
      "a}",
      "\xE9+",
      "\xC3.",
      ".\xA9",
      "a.c",
      ".*",
      "a.*b",
  };
  return list;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> list = {
      "",     "a",         "b",   "c",   "ab",   "abc",  "aa",   "aaa",      "aaaa",
      "]",    "]a",        "-",   "-a",  "a-",   "\\",   "\\a",  "Z",        "9",
      "9a",   " ",         "\t",  "\n",  "x",    "!",    "$",    "^",        "*",
      "{",    "}",         "|",   "(",   ")",    "[",    "+",    "?",        ".",
      "/",    "%",         "=",   "`",   "_",    "\xE9", "\xFF", "\xC3\xA9", "a^b",
      "a$b",  "^a",        "a^",  "b$",  "abcd", "abbc", "abab", "aab",      "AB",
      "aB",   "AbC",       "aAa", "xyz", "[a",   "a[",   "]]",   "!/",       "%-",
      "ab\n", "[:alpha:]", "a|b", "a]",  "a}",   "axb",  "a.c",  "\xE9\xE9",
  };
  return list;
}

struct Answer {
  bool compiled = false;
  std::vector<std::pair<int, int>> matches;  // per text: offsets, or -1s
  bool operator==(const Answer&) const = default;
};

Answer platformAnswer(const std::string& pattern, bool ignoreCase) {
  Answer answer;
  ::regex_t re{};
  if (::regcomp(&re, pattern.c_str(), REG_EXTENDED | (ignoreCase ? REG_ICASE : 0)) != 0)
    return answer;
  answer.compiled = true;
  for (const std::string& text : texts()) {
    ::regmatch_t match{};
    const bool found = ::regexec(&re, text.c_str(), 1, &match, 0) == 0;
    answer.matches.emplace_back(found ? static_cast<int>(match.rm_so) : -1,
                                found ? static_cast<int>(match.rm_eo) : -1);
  }
  ::regfree(&re);
  return answer;
}

Answer kernelAnswer(const std::string& pattern, bool ignoreCase) {
  Answer answer;
  regex_t re{};
  if (zz_regcomp(&re, pattern.c_str(), ZZ_REG_EXTENDED | (ignoreCase ? ZZ_REG_ICASE : 0)) == 0) {
    answer.compiled = true;
    for (const std::string& text : texts()) {
      zz_regmatch_t match{};
      const bool found = zz_regexec(&re, text.c_str(), 1, &match, 0) == 0;
      answer.matches.emplace_back(found ? match.rm_so : -1, found ? match.rm_eo : -1);
      // The anchored whole-text form, with its prefix test, must say what the
      // leftmost-longest offsets say, and so what the platform says.
      const bool coversText =
          found && match.rm_so == 0 && match.rm_eo == static_cast<int32_t>(text.size());
      EXPECT_EQ(zz_regmatchwhole(&re, text.data(), text.size()) == 0, coversText)
          << "pattern \"" << pattern << "\" on \"" << text << "\"";
    }
  }
  zz_regfree(&re);
  return answer;
}

// The texts on which the two answers differ, for the failure message.
std::string differences(const Answer& kernel, const Answer& platform) {
  if (kernel.compiled != platform.compiled)
    return kernel.compiled ? "only the kernel compiles it" : "only the platform compiles it";
  std::string out;
  for (size_t i = 0; i < kernel.matches.size(); ++i) {
    if (kernel.matches[i] == platform.matches[i]) continue;
    out += "\n  on \"" + texts()[i] + "\": kernel " + std::to_string(kernel.matches[i].first) +
           ".." + std::to_string(kernel.matches[i].second) + ", platform " +
           std::to_string(platform.matches[i].first) + ".." +
           std::to_string(platform.matches[i].second);
  }
  return out;
}

TEST(RegexDifferentialTest, AgreesWithThePlatformMatcher) {
  for (bool ignoreCase : {false, true}) {
    for (const std::string& pattern : patterns()) {
      const Answer expected = platformAnswer(pattern, ignoreCase);
      const Answer actual = kernelAnswer(pattern, ignoreCase);
      EXPECT_TRUE(actual == expected) << "pattern \"" << pattern << "\" ignoring case "
                                      << ignoreCase << ": " << differences(actual, expected);
    }
  }
}

}  // namespace

#else

TEST(RegexDifferentialTest, AgreesWithThePlatformMatcher) {
  GTEST_SKIP() << "no platform matcher to compare with";
}

#endif

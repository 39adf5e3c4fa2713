// The literal prefix of a pattern, and the range of texts that begin with it.
#include <gtest/gtest.h>

#include <string>

#include "keytest.h"
#include "qr/fields/lookupkeys.h"
#include "qr/fields/patternprefix.h"

using namespace keytest;

namespace {

// The tests check the two steps that turn a pattern into key bounds. extractLiteralPrefix cuts the
// pattern in its own buffer down to the text every match must begin with, and addPrefixRange makes
// that text a lower bound and its raised form an exclusive upper bound. A prefix that is too short
// only selects more objects, but one that is too long would lose matches.
TEST(LiteralPrefix, IsAPrefixOfEveryTextThePatternMatches) {
  struct Case {
    const char* pattern;
    // The flag is needed beside the prefix: the pattern "" has an empty prefix and gives true,
    // while ".*ab" has none and gives false.
    bool found;
    const char* prefix;
  };
  // A quantifier takes back the character before it, escaped or not, so "a\\.*" keeps only "a". A
  // bar inside brackets or after a backslash is no alternation and leaves the prefix standing.
  const Case cases[] = {
      {"ab.*", true, "ab"},
      {"a\\.b.*", true, "a.b"},
      {".*ab", false, ""},
      {"abc", true, "abc"},
      {"", true, ""},
      {"ab+", true, "a"},
      {"ab+*", true, "a"},  // the '+' may be repeated away: this matches "a"
      {"a+?", false, ""},
      {"ab[cd]", true, "ab"},
      // A character under *, ? or {m,n} may be missing from a match.
      {"x*y", false, ""},
      {"ab*", true, "a"},
      {"ab?c", true, "a"},
      {"ab{0,2}", true, "a"},
      {"a\\.*", true, "a"},
      {"\xC3\xA9*", true, "\xC3"},  // the star applies to the last byte only
      // Alternatives need not share a prefix.
      {"ab|cd", false, ""},
      {"ab.*|cd", false, ""},
      {"[ab]|c", false, ""},
      {"a)|b", false, ""},
      {"ab[|]c", true, "ab"},
      {"ab\\|c", true, "ab|c"},
      {"ab[]|]c", true, "ab"},
      {"ab[[:alpha:]|]", true, "ab"},
      {"a(b|c)", true, "a"},
      {"(ab)", false, ""},
      {"a\\(b", true, "a"},
      {"^ab", false, ""},
      {"ab$", true, "ab"},
      {"a{", false, ""},
      {"a}b", true, "a"},
      {"a\\*", true, "a*"},
      {"ab\\", true, "ab"},
  };
  for (const Case& c : cases) {
    // The function writes into its argument, so it needs a copy rather than the string literal.
    std::string text = c.pattern;
    EXPECT_EQ(extractLiteralPrefix(text.data()), c.found) << c.pattern;
    EXPECT_STREQ(text.c_str(), c.prefix) << c.pattern;
  }
}

// Trailing 0xFF bytes cannot be raised and are dropped first: "a\xFF\xFF" becomes "a", then "b".
// If nothing is left, only the lower bound is added. Bytes count as unsigned, so 0x7F rises to
// 0x80.
TEST(PrefixRange, UpperBoundRaisesTheLastByteThatCanBeRaised) {
  struct Case {
    const char* pattern;
    const char* upper;  // null: no upper bound
  };
  const Case cases[] = {
      {"ab", "ac"},      {"a\x7F", "a\x80"},   {"a\xFE", "a\xFF"},
      {"a\xFF", "b"},    {"a\xFF\xFF", "b"},   {"\xFF\xFF", nullptr},
      {"\xFF", nullptr}, {"a\x80.*", "a\x81"}, {"\x01", "\x02"},
  };
  for (const Case& c : cases) {
    zzLookupKey key(1, 20);
    int count = 0;
    addPrefixRange(1, "name", c.pattern, key, count);
    ASSERT_EQ(key.getNumberOfFields(), c.upper ? 2u : 1u) << c.pattern;
    EXPECT_EQ(count, static_cast<int>(key.getNumberOfFields()));
    EXPECT_EQ(key.getField(0)->getRelatOp(), zzGreaterThanEqual);
    // The expected lower bound is the extracted prefix, since "a\x80.*" still carries its pattern
    // characters.
    std::string prefix = c.pattern;
    extractLiteralPrefix(prefix.data());
    EXPECT_STREQ(static_cast<const char*>(key.getField(0)->getValue()), prefix.c_str());
    if (c.upper != nullptr) {
      EXPECT_EQ(key.getField(1)->getRelatOp(), zzLessThan);
      EXPECT_STREQ(static_cast<const char*>(key.getField(1)->getValue()), c.upper) << c.pattern;
    }
    zzqrDeleteKeyValues(&key);
  }
}

// Without a prefix neither the key nor the count may change, so there are no values to release
// here.
TEST(PrefixRange, PatternsWithoutPrefixAddNothing) {
  for (const char* pattern : {".*", "x*", "a|b"}) {
    zzLookupKey key(1, 20);
    int count = 0;
    addPrefixRange(1, "name", pattern, key, count);
    EXPECT_EQ(key.getNumberOfFields(), 0u) << pattern;
    EXPECT_EQ(count, 0);
  }
}

}  // namespace

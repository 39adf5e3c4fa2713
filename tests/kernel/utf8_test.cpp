/*
 * Checks conversion in both directions: UTF-16 and UTF-32 texts into UTF-8 strings, and UTF-8
 * bytes back into code points. The two directions treat bad input differently. Conversion replaces
 * each bad unit with U+FFFD (EF BF BD) and goes on, while decoding reports failure and leaves the
 * position where it was, so a caller can tell how far the text was good.
 */
#include "zkernel/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf16Case {
  std::u16string input;
  std::string expected;
};

// A pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four
// bytes in UTF-8. A lone half costs only itself, so the 'a' after 0xD800 must survive.
TEST(Utf8StringTest, ConvertsUtf16AndReplacesLoneSurrogates) {
  const Utf16Case cases[] = {
      {u"", ""},
      {u"age >= 18", "age >= 18"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},  // the highest code point
      {std::u16string{0xD800, u'a'},
       "\xEF\xBF\xBD"
       "a"},                                                         // high without low
      {std::u16string{u'a', 0xDC00}, "a\xEF\xBF\xBD"},               // low without high
      {std::u16string{0xDBFF}, "\xEF\xBF\xBD"},                      // high at the end
      {std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // pair in the wrong order
  };
  for (const Utf16Case& c : cases) {
    EXPECT_EQ(std::string(zzUtf8String(c.input.c_str()).head()), c.expected);
    // Assignment starts from a longer text than some inputs, so leftovers of the old value would
    // show.
    zzUtf8String assigned(u"previous");
    assigned = c.input.c_str();
    EXPECT_EQ(std::string(assigned.head()), c.expected);
  }
}

struct Utf32Case {
  std::u32string input;
  std::string expected;
};

// The second case holds the last and first code points on either side of the one-, two- and
// three-byte lengths; U+10000 is the first to need four.
TEST(Utf8StringTest, ConvertsUtf32AndReplacesInvalidCodePoints) {
  const Utf32Case cases[] = {
      {U"x", "x"},
      {U"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {U"\U00010000", "\xF0\x90\x80\x80"},
      {std::u32string{0x110000}, "\xEF\xBF\xBD"},
      {std::u32string{0xFFFFFFFF, U'b'},
       "\xEF\xBF\xBD"
       "b"},
      {std::u32string{0xD800}, "\xEF\xBF\xBD"},
      {std::u32string{0xDFFF}, "\xEF\xBF\xBD"},
  };
  for (const Utf32Case& c : cases)
    EXPECT_EQ(std::string(zzUtf8String(c.input.c_str()).head()), c.expected);
}

TEST(Utf8StringTest, EmptyAndNullTextsGiveEmptyString) {
  EXPECT_STREQ(zzUtf8String().head(), "");
  EXPECT_STREQ(zzUtf8String(static_cast<const char16_t*>(nullptr)).head(), "");
  EXPECT_STREQ(zzUtf8String(static_cast<const char32_t*>(nullptr)).head(), "");
  zzUtf8String s(u"abc");
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_STREQ(s.head(), "");
}

struct DecodeCase {
  std::string bytes;
  bool valid;
  char32_t code;  // when valid; it spans all of bytes
};

TEST(Utf8DecodeTest, ReadsStrictUtf8OneCodePointAtATime) {
  const DecodeCase cases[] = {
      {"a", true, U'a'},
      {"\xC3\xA9", true, 0xE9},
      {"\xE2\x82\xAC", true, 0x20AC},
      {"\xF4\x8F\xBF\xBF", true, 0x10FFFF},
      {"\xC0\x80", false, 0},          // overlong NUL
      {"\xE0\x80\xAF", false, 0},      // overlong '/'
      {"\xF0\x8F\xBF\xBF", false, 0},  // overlong U+FFFF
      {"\xED\xA0\x80", false, 0},      // a surrogate
      {"\xF4\x90\x80\x80", false, 0},  // past U+10FFFF
      {"\xE2\x82", false, 0},          // cut short
      {"\xE2\x28\xA1", false, 0},      // not a continuation byte
      {"\x80", false, 0},              // a continuation byte alone
      {"\xF8\x88\x80\x80\x80", false, 0},
      {"", false, 0},  // nothing left to read
  };
  for (const DecodeCase& c : cases) {
    size_t i = 0;
    char32_t code = 0;
    EXPECT_EQ(zk::nextCodePoint(c.bytes, i, code), c.valid) << testing::PrintToString(c.bytes);
    // On failure the index must not move, not even past the good lead byte of a sequence that is
    // cut short.
    EXPECT_EQ(i, c.valid ? c.bytes.size() : 0) << testing::PrintToString(c.bytes);
    if (c.valid) {
      EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(Utf8DecodeTest, StepsThroughATextAndStopsAtItsEnd) {
  const std::string text = "x\xC3\xA9\xF0\x9F\x98\x80";
  std::u32string decoded;
  // The index goes 0, 1, 3, 7 as sequences of one, two and four bytes are read; the call at 7
  // fails and ends the loop.
  size_t i = 0;
  char32_t code = 0;
  while (zk::nextCodePoint(text, i, code)) decoded += code;
  EXPECT_EQ(decoded, U"x\u00E9\U0001F600");
  EXPECT_EQ(i, text.size());
  EXPECT_TRUE(zk::isValidUtf8(text));
  EXPECT_TRUE(zk::isValidUtf8(""));
  EXPECT_FALSE(zk::isValidUtf8(text + "\xC3"));
}

}  // namespace

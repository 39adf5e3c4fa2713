// The example user operators on texts of every character width.
#include "tooloperators.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t utf8 = 3, utf16 = 4, utf32 = 5, integer = 0;

TEST(ToolOperators, CompareCodePointsWhateverTheWidths) {
  // The same eight code points take 12 units in UTF-8, 9 in UTF-16 and 8 in UTF-32, so comparing
  // units or lengths across widths would fail.
  const char* text8 = "na\xC3\xAFve \xF0\x9F\x98\x80!";  // naïve 😀!
  const char16_t* text16 = u"na\u00EFve \U0001F600!";
  const char32_t* text32 = U"na\u00EFve \U0001F600!";
  struct Text {
    const void* value;
    int32_t type;
  };
  const Text texts[] = {{text8, utf8}, {text16, utf16}, {text32, utf32}};
  const Text parts[] = {{"\xC3\xAF", utf8}, {u"\U0001F600!", utf16}, {U"e \U0001F600", utf32}};
  for (const Text& t : texts) {
    for (const Text& p : parts)
      EXPECT_TRUE(zqrtool::containsText(t.value, p.value, t.type, p.type)) << t.type << p.type;
    EXPECT_TRUE(zqrtool::startsWithText(t.value, u"na\u00EF", t.type, utf16));
    // As bytes, the UTF-8 text does begin with these three, so a plain byte comparison would
    // wrongly find a match.
    EXPECT_FALSE(zqrtool::startsWithText(t.value, "na\xC3", t.type, utf8));  // half a character
    EXPECT_TRUE(zqrtool::endsWithText(t.value, U"\U0001F600!", t.type, utf32));
    EXPECT_FALSE(zqrtool::endsWithText(t.value, "\xF0\x9F\x98\x80", t.type, utf8));
    EXPECT_TRUE(zqrtool::containsText(t.value, "", t.type, utf8));
    EXPECT_TRUE(zqrtool::endsWithText(t.value, "", t.type, utf8));
    // One character longer than the text itself, so it cannot be found anywhere in it.
    EXPECT_FALSE(zqrtool::containsText(t.value, "naïve 😀!?", t.type, utf8));
  }
  EXPECT_TRUE(zqrtool::endsWithText("", "", utf8, utf8));
  EXPECT_FALSE(zqrtool::startsWithText("", "a", utf8, utf8));
}

TEST(ToolOperators, OperandsThatAreNoTextsMakeTheRelationFalse) {
  int64_t number = 5;
  EXPECT_FALSE(zqrtool::containsText(&number, "5", integer, utf8));
  EXPECT_FALSE(zqrtool::startsWithText("5", &number, utf8, integer));
  // A null operand gives false even with an empty ending, which any real text above satisfies.
  EXPECT_FALSE(zqrtool::endsWithText(nullptr, "", utf8, utf8));
}

TEST(ToolOperators, RegisterInASetInOrder) {
  zqrUserOperatorSet set;
  ASSERT_TRUE(zqrtool::registerToolOperators(set));
  ASSERT_EQ(set.size(), 3u);
  // The operator is recognized at the front of the input, with its operand still following. The
  // function's address then shows which of the three was matched.
  const zqrUserOperator* match = set.matchUserOperator("startswith \"a\"");
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match->getFunction(), &zqrtool::startsWithText);
}

}  // namespace

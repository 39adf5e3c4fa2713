/*
 * Scans texts with the lexer and compares what comes out with expected strings. tokensOf sets the
 * parse globals, calls nextToken up to the end or the first lexical error, and writes the tokens
 * on one line. One family of tables expects no signalled error; the other expects a line ending in
 * LEXERROR and a single report at a given position. The remaining tests look at what the lexer
 * leaves in the globals tokenStart and matchedUserFunction, and at number conversion under another
 * locale.
 */
#include <clocale>
#include <string>
#include <vector>

#include "common/scopedlocale.h"
#include "frontendtest.h"
#include "qr/useroperators.h"

using namespace frontendtest;

namespace {

struct TokenCase {
  std::string text;
  std::string tokens;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class TokenStream : public ::testing::TestWithParam<TokenCase> {};

// tokensOf empties the reports before it scans, so the second check covers this text alone. It
// also shows that odd splits, such as "08" into INT:0 INT:8, pass without a report.
TEST_P(TokenStream, Scans) {
  EXPECT_EQ(tokensOf(GetParam().text.c_str()), GetParam().tokens);
  EXPECT_TRUE(zk::signalledErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Blanks, TokenStream,
                         ::testing::Values(TokenCase{"", ""}, TokenCase{" \t\n ", ""},
                                           TokenCase{"\tx\n==\n1 ", "NAME:x == INT:1"},
                                           // a carriage return is no blank
                                           TokenCase{"x\r", "NAME:x CHAR:13"}));

// The longest operator wins: "=~~~" is "=~~" and a left-over "~", code 126. "=" and "==" give the
// same token, as do "<>" and "!=". Word operators count in all upper or all lower case; "And" and
// "ANDx" stay names.
INSTANTIATE_TEST_SUITE_P(
    Operators, TokenStream,
    ::testing::Values(TokenCase{"+-*%/", "+ - * % /"}, TokenCase{"< <= <> <<", "< <= != <<"},
                      TokenCase{"> >= >>", "> >= >>"}, TokenCase{"x=1", "NAME:x == INT:1"},
                      TokenCase{"x == 1", "NAME:x == INT:1"}, TokenCase{"x<>1", "NAME:x != INT:1"},
                      TokenCase{"=~ =~~ =~~~", "=~ =~~ =~~ CHAR:126"},
                      TokenCase{"! != !~ !~~ !==", "! != !~ !~~ != =="},
                      TokenCase{"&& || & | &&&", "&& || CHAR:38 CHAR:124 && CHAR:38"},
                      // the two characters of an operator must be adjacent
                      TokenCase{"< = > > ! =", "< == > > ! =="},
                      TokenCase{"((x))", "( ( NAME:x ) )"},
                      TokenCase{"AND and OR or NOT not", "&& && || || ! !"},
                      TokenCase{"And Not oR ANDx", "NAME:And NAME:Not NAME:oR NAME:ANDx"}));

// A leading 0 starts an octal literal: "017" is 1 * 8 + 7 = 15, and "08" stops at the 8, which
// becomes a second number. Values from 2^63 to 2^64 - 1 keep their 64 bits and print here as
// negative. The longest literals allowed have 1023 digits after the octal 0, or 1023 characters
// when floating. Floating values out of range become inf or 0 without an error.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TokenStream,
    ::testing::Values(TokenCase{"-5", "- INT:5"}, TokenCase{"0", "INT:0"}, TokenCase{"00", "INT:0"},
                      TokenCase{"017", "INT:15"}, TokenCase{"0x1F 0X1f", "INT:31 INT:31"},
                      TokenCase{"08", "INT:0 INT:8"}, TokenCase{"0y", "INT:0 NAME:y"},
                      TokenCase{"0.5", "FLOAT:0.5"}, TokenCase{"1.", "FLOAT:1"},
                      TokenCase{".5", "CHAR:46 INT:5"}, TokenCase{"1e5", "INT:1 NAME:e5"},
                      TokenCase{"1.2.3", "FLOAT:1.2 CHAR:46 INT:3"},
                      TokenCase{"12.50x", "FLOAT:12.5 NAME:x"},
                      TokenCase{"9223372036854775807", "INT:9223372036854775807"},
                      TokenCase{"9223372036854775808", "INT:-9223372036854775808"},
                      TokenCase{"18446744073709551615", "INT:-1"},
                      TokenCase{"0xFFFFFFFFFFFFFFFF", "INT:-1"},
                      TokenCase{"01777777777777777777777", "INT:-1"},
                      TokenCase{"0" + std::string(1022, '0') + "1", "INT:1"},
                      TokenCase{"1." + std::string(1021, '0'), "FLOAT:1"},
                      TokenCase{"1" + std::string(400, '0') + ".5", "FLOAT:inf"},
                      TokenCase{"0." + std::string(400, '0') + "1", "FLOAT:0"}));

// A backslash is dropped before a quote, but "\n" inside a string keeps both its characters, and
// '\n' is the code of the letter n, 110. Byte 0xC8 in a character literal is 200 - 256 = -56.
INSTANTIATE_TEST_SUITE_P(
    Literals, TokenStream,
    ::testing::Values(
        TokenCase{R"("a\"b")", R"(STR:a"b)"}, TokenCase{R"("a\nb")", R"(STR:a\nb)"},
        TokenCase{R"("")", "STR:"}, TokenCase{R"("^(a|b).*[0-9]+$")", "STR:^(a|b).*[0-9]+$"},
        TokenCase{"\"\xC3\xA9\"", "STR:\xC3\xA9"},
        TokenCase{"\"" + std::string(1023, 'q') + "\"", "STR:" + std::string(1023, 'q')},
        TokenCase{"'a'", "INT:97"}, TokenCase{R"('\n')", "INT:110"}, TokenCase{R"('\'')", "INT:39"},
        TokenCase{"'''", "INT:39"}, TokenCase{"'\xC8'", "INT:-56"}, TokenCase{"' '", "INT:32"}));

// "-" and "." can be part of a name, so "a.b-1" is one token and a subtraction needs a blank
// before its minus. A name over the limit is cut, not refused: 1030 letters give one name of 1022
// and one of 8.
INSTANTIATE_TEST_SUITE_P(
    Names, TokenStream,
    ::testing::Values(
        TokenCase{"a.b-1", "NAME:a.b-1"}, TokenCase{"a.b - 1", "NAME:a.b - INT:1"},
        TokenCase{"p->q x::y list[2] _a9", "NAME:p->q NAME:x::y NAME:list[2] NAME:_a9"},
        TokenCase{"a->>b", "NAME:a-> > NAME:b"}, TokenCase{"a- >b", "NAME:a- > NAME:b"},
        TokenCase{"a$b", "NAME:a CHAR:36 NAME:b"}, TokenCase{"9a", "INT:9 NAME:a"},
        TokenCase{std::string(1030, 'n'),
                  "NAME:" + std::string(1022, 'n') + " NAME:" + std::string(8, 'n')},
        // the ">" of an arrow still fits after the cut
        TokenCase{std::string(1021, 'n') + "->b", "NAME:" + std::string(1021, 'n') + "-> NAME:b"}));

// Bytes from 0x80 up come out as positive codes, 0xFF as 255 and not -1.
INSTANTIATE_TEST_SUITE_P(OutsideTheLanguage, TokenStream,
                         ::testing::Values(TokenCase{"\x80", "CHAR:128"},
                                           TokenCase{"\xFF x", "CHAR:255 NAME:x"},
                                           TokenCase{"\x01#@", "CHAR:1 CHAR:35 CHAR:64"}));

struct LexicalError {
  std::string text;
  std::string message;
  // Offset where the failed token starts, taken before its leading blanks: in " x  'ab'" the
  // literal is at 4, but the report says 2.
  int position;
};

void PrintTo(const LexicalError& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class LexicalErrors : public ::testing::TestWithParam<LexicalError> {};

TEST_P(LexicalErrors, ReportAndReturnLexError) {
  const LexicalError& c = GetParam();
  const std::string tokens = tokensOf(c.text.c_str());
  // With a single token rfind returns npos, and npos + 1 wraps to 0, so substr takes the whole
  // line.
  EXPECT_EQ(tokens.substr(tokens.rfind(' ') + 1), "LEXERROR");
  const auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, reported(c.message, c.position));
}

// The third text ends in an escaped quote, so nothing closes the string. The last two pass the
// limit of 1023 by one character; an escaped quote counts as one.
INSTANTIATE_TEST_SUITE_P(
    Strings, LexicalErrors,
    ::testing::Values(LexicalError{"\"abc", "string literal incorrectly terminated", 0},
                      LexicalError{"x == \"abc", "string literal incorrectly terminated", 4},
                      LexicalError{R"("ab\")", "string literal incorrectly terminated", 0},
                      LexicalError{"\"" + std::string(1024, 'q') + "\"",
                                   "string literal incorrectly terminated", 0},
                      LexicalError{"\"" + std::string(1023, 'q') + R"(\"")",
                                   "string literal incorrectly terminated", 0}));

INSTANTIATE_TEST_SUITE_P(Characters, LexicalErrors,
                         ::testing::Values(LexicalError{"'ab'", "", 0}, LexicalError{"'a", "", 0},
                                           LexicalError{"'", "", 0}, LexicalError{"'\\", "", 0},
                                           LexicalError{" x  'ab'", "", 2}));

// The range cases include 2^64 in decimal, hexadecimal and octal, one above the largest value
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Numbers, LexicalErrors,
    ::testing::Values(LexicalError{"0xg", "\"0x\" not followed by valid digit", 0},
                      LexicalError{"0X", "\"0x\" not followed by valid digit", 0},
                      LexicalError{"017.5", "decimal point usage improper", 0},
                      LexicalError{"0x1.8", "decimal point usage improper", 0},
                      LexicalError{"18446744073709551616", "integer literal out of range", 0},
                      LexicalError{"x < 18446744073709551616", "integer literal out of range", 3},
                      LexicalError{"0x10000000000000000", "integer literal out of range", 0},
                      LexicalError{"02000000000000000000000", "integer literal out of range", 0},
                      LexicalError{"0" + std::string(1023, '0') + "1",
                                   "numeric literal longer than 1023 characters", 0},
                      LexicalError{"1." + std::string(1022, '0'),
                                   "numeric literal longer than 1023 characters", 0}));

TEST(TokenStart, IsTakenBeforeTheBlanks) {
  const char* text = "a  == 1 ";
  startParse(text);
  std::vector<long> starts;
  // -1 just gets the loop going. The end token's start is recorded too, so three tokens give four
  // entries.
  for (int token = -1; token != zqrTokenEnd;) {
    token = nextToken();
    starts.push_back(tokenStart - text);
  }
  EXPECT_EQ(starts, (std::vector<long>{0, 1, 5, 7}));
}

// The tests tell these two apart by address; nothing here calls them.
bool contains(const void*, const void*, int32_t, int32_t) { return true; }
bool isLike(const void*, const void*, int32_t, int32_t) { return false; }

class UserOperatorTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(operators.registerOperator("contains", contains), 1);
    ASSERT_EQ(operators.registerOperator("==", isLike), 1);
    ASSERT_EQ(operators.registerOperator("and", isLike), 1);
    ASSERT_EQ(operators.registerOperator("(", isLike), 1);
  }
  zqrUserOperatorSet operators;
};

TEST_F(UserOperatorTokens, AreMatchedWhenASetIsInForce) {
  EXPECT_EQ(tokensOf("name contains \"x\"", &operators), "NAME:name USEROP STR:x");
  // The function travels beside the token in a global, so it is read before another scan can
  // replace it.
  EXPECT_EQ(matchedUserFunction, &contains);
  EXPECT_EQ(tokensOf("name contains \"x\""), "NAME:name NAME:contains STR:x");
}

TEST_F(UserOperatorTokens, ComeBeforeBuiltInsButAfterParentheses) {
  EXPECT_EQ(tokensOf("x == 1", &operators), "NAME:x USEROP INT:1");
  EXPECT_EQ(matchedUserFunction, &isLike);
  // the set matches only an operator followed by a blank
  EXPECT_EQ(tokensOf("x ==1", &operators), "NAME:x == INT:1");
  EXPECT_EQ(tokensOf("a and b", &operators), "NAME:a USEROP NAME:b");
  EXPECT_EQ(tokensOf("( x )", &operators), "( NAME:x )");
}

// Numbers convert the same whatever the process's numeric locale.
TEST(NumberConversion, IgnoresTheNumericLocale) {
  std::string tokens;
  {
    const testsupport::ScopedLocale comma(
        LC_NUMERIC, {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}, "de_DE");
    if (!comma.name()) GTEST_SKIP() << "no locale with a decimal comma could be had";
    // Makes sure the decimal comma is in force; without it the scan below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    tokens = tokensOf("2.5 0.125 1,5");
  }
  EXPECT_EQ(tokens, "FLOAT:2.5 FLOAT:0.125 INT:1 CHAR:44 INT:5");
}

}  // namespace

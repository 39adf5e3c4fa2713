#include "qr/frontend/lexer.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "qr/characters.h"
#include "qr/parsestate.h"

namespace {

// The language is ASCII whatever the locale, so none of <cctype> applies.
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char c) {
  return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What may follow a name's first character, for every byte: names are most
// of a predicate's characters, and one look-up per character is cheaper
// than the eight comparisons it stands for.
constexpr auto nameCharacters = [] {
  std::array<bool, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    table[byte] = isLetter(c) || isDecimalDigit(c) || c == '_' || c == '.' || c == ':' ||
                  c == '[' || c == ']' || c == '-';
  }
  return table;
}();

bool isNameCharacter(char c) { return nameCharacters[static_cast<unsigned char>(c)]; }

// Room for the characters of a token; the last byte of each buffer holds the
// terminator.
constexpr int maxTextLength = zqrTokenTextSize - 1;
// A name stops here so that a "->" completed after it still fits.
constexpr int maxNameLength = zqrTokenTextSize - 2;

int lexicalError(const char* message) {
  reportQueryError(message);
  return zqrTokenLexError;
}

bool consumeIf(char expected) {
  if (*parseCursor != expected) return false;
  ++parseCursor;
  return true;
}

int lessOperator() {
  if (consumeIf('=')) return zqrTokenLessEqual;
  if (consumeIf('>')) return zqrTokenNotEqual;
  if (consumeIf('<')) return zqrTokenLeftShift;
  return zqrTokenLess;
}

int greaterOperator() {
  if (consumeIf('=')) return zqrTokenGreaterEqual;
  if (consumeIf('>')) return zqrTokenRightShift;
  return zqrTokenGreater;
}

int equalsOperator() {
  if (consumeIf('~')) return consumeIf('~') ? zqrTokenMatchNoCase : zqrTokenMatch;
  consumeIf('=');  // a lone "=" means "==" too
  return zqrTokenEqual;
}

int bangOperator() {
  if (consumeIf('=')) return zqrTokenNotEqual;
  if (consumeIf('~')) return consumeIf('~') ? zqrTokenNotMatchNoCase : zqrTokenNotMatch;
  return zqrTokenNot;
}

// Single and double character operators; 0 when first starts none.
int operatorToken(char first) {
  switch (first) {
    case '+':
      return zqrTokenPlus;
    case '-':
      return zqrTokenMinus;
    case '*':
      return zqrTokenMultiply;
    case '%':
      return zqrTokenModulus;
    case '/':
      return zqrTokenDivide;
    case '<':
      return lessOperator();
    case '>':
      return greaterOperator();
    case '=':
      return equalsOperator();
    case '!':
      return bangOperator();
    case '|':
      return consumeIf('|') ? zqrTokenOr : 0;
    case '&':
      return consumeIf('&') ? zqrTokenAnd : 0;
    default:
      return 0;
  }
}

// The opening quote has been consumed.
int stringLiteral() {
  int length = 0;
  for (;;) {
    char c = *parseCursor;
    if (c == '\0') return lexicalError("string literal incorrectly terminated");
    ++parseCursor;
    if (c == '"') break;
    if (c == '\\' && *parseCursor == '"') c = *parseCursor++;
    if (length == maxTextLength) return lexicalError("string literal incorrectly terminated");
    tokenText[length++] = c;
  }
  tokenText[length] = '\0';
  tokenValue.text = tokenText;
  return zqrTokenString;
}

// The opening quote has been consumed.
int characterLiteral() {
  consumeIf('\\');
  const char c = *parseCursor;
  if (c == '\0') return lexicalError("");
  ++parseCursor;
  if (!consumeIf('\'')) return lexicalError("");
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): the value is the signed byte
  tokenValue.integer = static_cast<signed char>(c);
  tokenIsCharacter = true;
  return zqrTokenInteger;
}

enum class NumberKind { decimal, octal, hexadecimal };

bool isDigitOf(NumberKind kind, char c) {
  switch (kind) {
    case NumberKind::octal:
      return isOctalDigit(c);
    case NumberKind::hexadecimal:
      return isHexDigit(c);
    case NumberKind::decimal:
      break;
  }
  return isDecimalDigit(c);
}

int baseOf(NumberKind kind) {
  switch (kind) {
    case NumberKind::octal:
      return 8;
    case NumberKind::hexadecimal:
      return 16;
    case NumberKind::decimal:
      break;
  }
  return 10;
}

// A literal too long for numberText or too large for 64 bits must not turn
// into some other number.  The length applies to literals of either kind,
// so its message names neither.
int outOfRange() { return lexicalError("integer literal out of range"); }
int tooLong() { return lexicalError("numeric literal longer than 1023 characters"); }

// Appends to numberText; false when it is full.
bool appendDigits(NumberKind kind, int& length) {
  while (isDigitOf(kind, *parseCursor)) {
    if (length == maxTextLength) return false;
    numberText[length++] = *parseCursor++;
  }
  return true;
}

int floatingNumber(int length) {
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(numberText, numberText + length, value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Too large for a double rounds to infinity, too small to zero, as IEEE
    // conversion does; only the integer part tells which.
    const bool large = std::strspn(numberText, "0") < std::strcspn(numberText, ".");
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  tokenValue.floating = value;
  return zqrTokenFloat;
}

int integerNumber(NumberKind kind, int length) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(numberText, numberText + length, value, baseOf(kind));
  if (error != std::errc() || end != numberText + length) return outOfRange();
  tokenValue.integer = static_cast<int64_t>(value);
  return zqrTokenInteger;
}

// first is the number's first character, already consumed.
int number(char first) {
  NumberKind kind = NumberKind::decimal;
  int length = 0;
  if (first != '0' || *parseCursor == '.') {
    numberText[length++] = first;
  } else if (*parseCursor == 'x' || *parseCursor == 'X') {
    ++parseCursor;
    if (!isHexDigit(*parseCursor)) return lexicalError("\"0x\" not followed by valid digit");
    kind = NumberKind::hexadecimal;
  } else if (isOctalDigit(*parseCursor)) {
    kind = NumberKind::octal;
  } else {
    tokenValue.integer = 0;
    return zqrTokenInteger;
  }
  if (!appendDigits(kind, length)) return tooLong();
  const bool hasPoint = *parseCursor == '.';
  if (hasPoint) {
    if (length == maxTextLength) return tooLong();
    numberText[length++] = *parseCursor++;
    if (!appendDigits(kind, length)) return tooLong();
  }
  numberText[length] = '\0';
  if (hasPoint && kind != NumberKind::decimal) return lexicalError("decimal point usage improper");
  return hasPoint ? floatingNumber(length) : integerNumber(kind, length);
}

// The keywords are two or three letters long: a name of another length is
// no keyword, and is not compared with them.
int keywordOrName(int length) {
  const auto is = [](const char* keyword) { return std::strcmp(tokenText, keyword) == 0; };
  if (length == 2 && (is("OR") || is("or"))) return zqrTokenOr;
  if (length == 3) {
    if (is("AND") || is("and")) return zqrTokenAnd;
    if (is("NOT") || is("not")) return zqrTokenNot;
  }
  tokenValue.text = tokenText;
  return zqrTokenName;
}

// first is the name's first character, already consumed.
int name(char first) {
  int length = 0;
  tokenText[length++] = first;
  while (length < maxNameLength && isNameCharacter(*parseCursor)) {
    const char c = *parseCursor++;
    tokenText[length++] = c;
    // p->q is one path; the ">" belongs to the arrow.
    if (c == '-' && *parseCursor == '>') tokenText[length++] = *parseCursor++;
  }
  tokenText[length] = '\0';
  return keywordOrName(length);
}

int userOperator(const char* start) {
  if (parseOperatorSet == nullptr) return 0;
  const zqrUserOperator* op = parseOperatorSet->matchUserOperator(start);
  if (op == nullptr) return 0;
  matchedUserFunction = op->getFunction();
  parseCursor = start + std::strlen(op->getToken());
  return zqrTokenUserOp;
}

}  // namespace

int nextToken() {
  tokenStart = parseCursor;
  tokenIsCharacter = false;
  while (zqrIsBlank(*parseCursor)) ++parseCursor;
  const char* start = parseCursor;
  const char first = *parseCursor;
  if (first == '\0') return zqrTokenEnd;
  ++parseCursor;
  if (first == '(') return zqrTokenOpen;
  if (first == ')') return zqrTokenClose;
  // Registered operators win over everything but parentheses.
  if (const int token = userOperator(start)) return token;
  if (const int token = operatorToken(first)) return token;
  if (first == '"') return stringLiteral();
  if (first == '\'') return characterLiteral();
  if (isDecimalDigit(first)) return number(first);
  if (isLetter(first) || first == '_') return name(first);
  return static_cast<unsigned char>(first);
}

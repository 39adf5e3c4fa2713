#include "qr/tree/strings.h"

#include <cstring>
#include <new>

namespace {

constexpr int extendedSyntax = ZZ_REG_EXTENDED;
constexpr int extendedIgnoringCase = ZZ_REG_EXTENDED | ZZ_REG_ICASE;

char* copyOf(const char* literal) {
  char* copy = zz_strdup(literal ? literal : "");
  // A literal without its text cannot be built; let the parse fail cleanly.
  if (!copy) throw std::bad_alloc();
  return copy;
}

}  // namespace

// ---- string literal -------------------------------------------------------

zqrStringLiteralValue::zqrStringLiteralValue(const char* literal) : text(copyOf(literal)) {}

zqrStringLiteralValue::~zqrStringLiteralValue() { zosFree(text); }

// A missing text on the other side (a value that has none) equals nothing
// and orders with nothing.
bool zqrStringLiteralValue::isEqual(const zqrValue& other) const {
  const char* o = other.getString();
  return o && std::strcmp(text, o) == 0;
}
bool zqrStringLiteralValue::isNotEqual(const zqrValue& other) const { return !isEqual(other); }

namespace {
// Collation of a against b; false for a missing text, whatever the test.
template <typename Test>
bool collates(const char* a, const char* b, Test test) {
  return b && test(std::strcoll(a, b));
}
}  // namespace

bool zqrStringLiteralValue::isLessThan(const zqrValue& other) const {
  return collates(text, other.getString(), [](int c) { return c < 0; });
}
bool zqrStringLiteralValue::isGreaterThan(const zqrValue& other) const {
  return collates(text, other.getString(), [](int c) { return c > 0; });
}
bool zqrStringLiteralValue::isLessThanEqual(const zqrValue& other) const {
  return collates(text, other.getString(), [](int c) { return c <= 0; });
}
bool zqrStringLiteralValue::isGreaterThanEqual(const zqrValue& other) const {
  return collates(text, other.getString(), [](int c) { return c >= 0; });
}

void zqrStringLiteralValue::print(int indent) const {
  diagIndent(indent);
  diagPrintf("string:\t%s\n", text);
}

// ---- the literal as a pattern ---------------------------------------------

zqrRegularExpressionOrStringLiteral::zqrRegularExpressionOrStringLiteral(const char* literal)
    : zqrStringLiteralValue(literal), regex{} {
  compile(extendedSyntax);
}

zqrRegularExpressionOrStringLiteral::zqrRegularExpressionOrStringLiteral(const char* literal,
                                                                         Deferred)
    : zqrStringLiteralValue(literal), regex{} {}

void zqrRegularExpressionOrStringLiteral::compilePattern() {
  if (!attempted) compile(extendedSyntax);
}

// A text that is no valid pattern is still a valid string literal.
void zqrRegularExpressionOrStringLiteral::compile(int flags) {
  attempted = true;
  refusal = zz_regcomp(&regex, text, flags);
  compiled = refusal == 0;
}

zqrRegularExpressionOrStringLiteral::~zqrRegularExpressionOrStringLiteral() {
  if (compiled) zz_regfree(&regex);
}

void zqrRegularExpressionOrStringLiteral::recompileIgnoringCase() {
  if (compiled) zz_regfree(&regex);
  // Cleared first: should compiling throw, the destructor must not release
  // the expression a second time.
  compiled = false;
  regex = regex_t{};
  compile(extendedIgnoringCase);
}

bool zqrRegularExpressionOrStringLiteral::matchesRegularExpression(const zqrValue& other) const {
  if (!other.isString()) return invalidOperator();
  if (!compiled) return false;  // a pattern that did not compile matches nothing
  const char* subject = other.getString();
  return subject && zqrMatchesWholeText(regex, subject);
}

bool zqrMatchesWholeText(const regex_t& re, const char* text) {
  return zz_regmatchwhole(&re, text, std::strlen(text)) == 0;
}

// ---- exported helpers -----------------------------------------------------

bool zqrCompileRE(const char* pattern, regex_t* re, int ignoreCase) {
  if (!pattern || !re) return false;
  return zz_regcomp(re, pattern, ignoreCase ? extendedIgnoringCase : extendedSyntax) == 0;
}

bool zqrExecRE(const char* subject, regex_t* re) {
  if (!subject || !re) return false;
  return zqrMatchesWholeText(*re, subject);
}

void zqrFreeRE(regex_t* re) {
  if (re) zz_regfree(re);
}

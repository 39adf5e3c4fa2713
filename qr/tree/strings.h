// String literals, which double as regular expressions, and the exported
// regular-expression helpers.
#pragma once

#include "qr/export.h"
#include "qr/tree/value.h"

// A string literal: compares exactly for equality, by collation for order.
class zqrStringLiteralValue : public zqrValue {
 public:
  explicit zqrStringLiteralValue(const char* literal);  // copies it
  ~zqrStringLiteralValue() override;
  bool isString() const override { return true; }
  bool isConstant() const override { return true; }
  zqrDataType getDataType() const override { return zqrString; }
  const char* getString() const override { return text; }
  const void* getValuePointer() const override { return text; }
  bool isEqual(const zqrValue& other) const override;
  bool isNotEqual(const zqrValue& other) const override;
  bool isLessThan(const zqrValue& other) const override;
  bool isGreaterThan(const zqrValue& other) const override;
  bool isLessThanEqual(const zqrValue& other) const override;
  bool isGreaterThanEqual(const zqrValue& other) const override;
  int evaluate(zpiHandle<zzObj>&) override { return 1; }
  void print(int indent) const override;

  char* text;  // zz_strdup copy, released with zosFree
};

// A string literal with its pattern, compiled once (extended syntax).
class zqrRegularExpressionOrStringLiteral final : public zqrStringLiteralValue {
 public:
  // Compiles the pattern at once.
  explicit zqrRegularExpressionOrStringLiteral(const char* literal);
  // Leaves the pattern to compilePattern.  The parser compiles only the
  // literals that a match uses as its pattern: most literals are compared as
  // texts, and compiling them costs more than the rest of a parse.
  struct Deferred {};
  zqrRegularExpressionOrStringLiteral(const char* literal, Deferred);
  // Compiles the pattern unless it was compiled (or refused) before.
  void compilePattern();
  ~zqrRegularExpressionOrStringLiteral() override;
  bool isRegularExpression() const override { return compiled; }
  // This literal is the pattern, other gives the text; a whole-text match.
  bool matchesRegularExpression(const zqrValue& other) const override;
  // Compiles the text again, ignoring case.
  void recompileIgnoringCase();
  // A well-formed pattern that the matcher refused for its size: a match
  // with it would silently be false, so the parse reports it.
  bool isBeyondMatcherLimits() const { return refusal == ZZ_REG_ESIZE; }

  regex_t regex;
  bool compiled = false;
  bool attempted = false;  // whether zz_regcomp was asked
  int refusal = 0;         // what zz_regcomp answered

 private:
  void compile(int flags);
};

// True when re matches all of text (not just a part of it).
bool zqrMatchesWholeText(const regex_t& re, const char* text);

ZQR_EXPORT bool zqrCompileRE(const char* pattern, regex_t* re, int ignoreCase);
ZQR_EXPORT bool zqrExecRE(const char* subject, regex_t* re);
ZQR_EXPORT void zqrFreeRE(regex_t* re);

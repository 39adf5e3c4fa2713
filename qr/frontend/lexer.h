// The hand-written lexer: one token per call, from the parse state.
#pragma once

// Token codes as the parser sees them; 0 is the end of the text, codes 1 to
// 255 are characters outside the language.
enum zqrToken : int {
  zqrTokenEnd = 0,
  zqrTokenMinus = 258,
  zqrTokenPlus = 259,
  zqrTokenModulus = 260,
  zqrTokenDivide = 261,
  zqrTokenMultiply = 262,
  zqrTokenRightShift = 263,
  zqrTokenLeftShift = 264,
  zqrTokenNot = 265,
  zqrTokenOr = 266,
  zqrTokenAnd = 267,
  zqrTokenLexError = 268,
  zqrTokenOpen = 269,
  zqrTokenClose = 270,
  zqrTokenLess = 273,
  zqrTokenGreater = 274,
  zqrTokenNotEqual = 276,
  zqrTokenEqual = 281,
  zqrTokenGreaterEqual = 282,
  zqrTokenLessEqual = 283,
  zqrTokenInteger = 285,
  zqrTokenFloat = 286,
  zqrTokenName = 287,
  zqrTokenUserOp = 288,
  zqrTokenString = 289,
  zqrTokenMatchNoCase = 290,
  zqrTokenMatch = 291,
  zqrTokenNotMatchNoCase = 292,
  zqrTokenNotMatch = 293,
};

int nextToken();

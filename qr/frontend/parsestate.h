// The process-wide state of the one parse that runs at a time (under
// parserMutex), shared by the lexer, the parser and the node constructors.
#pragma once

#include <cstdint>

#include "qr/kernel.h"
#include "qr/useroperators.h"

class zqrValue;

// Semantic value of the token just read.
union zqrTokenValue {
  int64_t integer;
  double floating;
  const char* text;
};

constexpr int zqrTokenTextSize = 1024;

extern const char* parseInput;   // start of the text; error positions count from here
extern const char* parseCursor;  // where the lexer reads next
extern const char* tokenStart;   // where the last token scan began, before its blanks
extern uint32_t parseTypeNumber;
extern const zqrUserOperatorSet* parseOperatorSet;  // null: no user operators
extern zqrUserOperatorFunction matchedUserFunction;
extern zqrTokenValue tokenValue;
// The last INTEGER token was a character literal: a signed 8-bit value, never
// an unsigned one, whatever its bits.
extern bool tokenIsCharacter;
extern char tokenText[zqrTokenTextSize];
extern char numberText[zqrTokenTextSize];
extern zqrValue* parseResult;  // the node built last; the root after a parse
extern int parseOk;            // whether the node built last is valid
extern int errorReported;      // an error was reported in this parse

// The kernel error record of parse errors (error number 8010).
extern zzError queryError;

// Formats "Query Processor: <message> (at character <n>)" and signals it to
// the kernel, for the first error of a parse only.
void reportQueryError(const char* message);

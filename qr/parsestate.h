// The state of the one parse that runs at a time in the process: the lexer,
// the grammar and the node constructors of tree/ and fields/ share it, and
// zqrQueryForQR::setup holds parserMutex for the whole of a parse.  This is
// all of it; nothing else outlives a call during a parse.
#pragma once

#include <cstdint>
#include <exception>

#include "qr/kernel.h"
#include "qr/limits.h"
#include "qr/useroperators.h"

class zqrValue;
class zqrNodeArena;

// Semantic value of the token just read.
union zqrTokenValue {
  int64_t integer;
  double floating;
  const char* text;
};

// The input, set by the caller before the parse.
extern const char* parseInput;   // start of the text; error positions count from here
extern const char* parseCursor;  // where the lexer reads next
extern uint32_t parseTypeNumber;
extern const zqrUserOperatorSet* parseOperatorSet;  // null: no user operators

// The lexer's, for the token read last.
extern const char* tokenStart;  // where the last token scan began, before its blanks
extern zqrUserOperatorFunction matchedUserFunction;
extern zqrTokenValue tokenValue;
// The last INTEGER token was a character literal: a signed 8-bit value, never
// an unsigned one, whatever its bits.
extern bool tokenIsCharacter;
extern char tokenText[zqrTokenTextSize];
extern char numberText[zqrTokenTextSize];

// The node constructors'.
extern zqrValue* parseResult;  // the node built last; the root after a parse
extern int parseOk;            // whether the node built last is valid
// Where the nodes of this parse are allocated: the arena of the query being
// set up; null outside a parse (nodes then come from the heap).
extern zqrNodeArena* parseNodeArena;

// The grammar's: the root its start rule handed over; parsePredicate makes it
// parseResult or destroys it.
extern zqrValue* parseAcceptedRoot;

// Errors: whether this parse has reported one, and the kernel error record
// of parse errors (error number 8010).
extern int errorReported;
extern zzError queryError;

// Formats "Query Processor: <message> (at character <n>)" and signals it to
// the kernel, for the first error of a parse only.
void reportQueryError(const char* message);

// An exception raised inside the parser (an allocation failure, a throwing
// error handler) would skip the release of what the parser holds.  It is kept
// here instead, the parse is steered to a stop, and parsePredicate rethrows
// it once everything is released.
extern std::exception_ptr parsePendingException;

namespace zqrPendingException {
// Keeps the exception being handled, unless one is kept already.
void keep() noexcept;
bool isSet() noexcept;
// Clears the kept exception and throws it, if there is one.
void rethrow();
}  // namespace zqrPendingException

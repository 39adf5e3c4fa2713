#include "qr/parsestate.h"

#include <cstdio>
#include <utility>

thread_local const char* parseInput = nullptr;
thread_local const char* parseCursor = nullptr;
thread_local uint32_t parseTypeNumber = 0;
thread_local const zqrUserOperatorSet* parseOperatorSet = nullptr;

thread_local const char* tokenStart = nullptr;
thread_local zqrUserOperatorFunction matchedUserFunction = nullptr;
thread_local zqrTokenValue tokenValue = {0};
thread_local bool tokenIsCharacter = false;
thread_local char tokenText[zqrTokenTextSize];
thread_local char numberText[zqrTokenTextSize];

thread_local zqrValue* parseResult = nullptr;
thread_local int parseOk = 0;
thread_local zqrNodeArena* parseNodeArena = nullptr;

thread_local zqrValue* parseAcceptedRoot = nullptr;

thread_local int errorReported = 0;
thread_local zzError queryError = {8010, "<null>"};

thread_local std::exception_ptr parsePendingException;

void reportQueryError(const char* message) {
  if (errorReported) return;
  // Lives until zzSignal has returned; the kernel copies what it keeps.
  char text[zqrErrorTextSize];
  std::snprintf(text, sizeof text, "Query Processor: %s (at character %d)", message,
                static_cast<int>(tokenStart - parseInput));
  // The record must not keep pointing at this frame's buffer, also when the
  // kernel's handler leaves by an exception.
  struct MessageGuard {
    ~MessageGuard() { queryError.message = "<null>"; }
  } guard;
  queryError.message = text;
  errorReported = 1;  // one report per parse, whatever the handler does
  zzResetErrorContext();
  zzSignal(2, queryError, nullptr);
}

void zqrPendingException::keep() noexcept {
  if (!parsePendingException) parsePendingException = std::current_exception();
  // The parse ends in the exception: what the nodes built meanwhile find
  // wrong with their failed operands is no error of the text.
  errorReported = 1;
}

bool zqrPendingException::isSet() noexcept { return static_cast<bool>(parsePendingException); }

void zqrPendingException::rethrow() {
  if (!parsePendingException) return;
  std::exception_ptr kept = nullptr;
  std::swap(kept, parsePendingException);
  std::rethrow_exception(kept);
}

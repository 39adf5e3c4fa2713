#include "qr/parsestate.h"

#include <cstdio>
#include <utility>

const char* parseInput = nullptr;
const char* parseCursor = nullptr;
uint32_t parseTypeNumber = 0;
const zqrUserOperatorSet* parseOperatorSet = nullptr;

const char* tokenStart = nullptr;
zqrUserOperatorFunction matchedUserFunction = nullptr;
zqrTokenValue tokenValue = {0};
bool tokenIsCharacter = false;
char tokenText[zqrTokenTextSize];
char numberText[zqrTokenTextSize];

zqrValue* parseResult = nullptr;
int parseOk = 0;
zqrNodeArena* parseNodeArena = nullptr;

zqrValue* parseAcceptedRoot = nullptr;

int errorReported = 0;
zzError queryError = {8010, "<null>"};

std::exception_ptr parsePendingException;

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

#include "qr/frontend/parsestate.h"

#include <cstdio>

const char* parseInput = nullptr;
const char* parseCursor = nullptr;
const char* tokenStart = nullptr;
uint32_t parseTypeNumber = 0;
const zqrUserOperatorSet* parseOperatorSet = nullptr;
zqrUserOperatorFunction matchedUserFunction = nullptr;
zqrTokenValue tokenValue = {0};
bool tokenIsCharacter = false;
char tokenText[zqrTokenTextSize];
char numberText[zqrTokenTextSize];
zqrValue* parseResult = nullptr;
int parseOk = 0;
int errorReported = 0;

zzError queryError = {8010, "<null>"};

void reportQueryError(const char* message) {
  if (errorReported) return;
  // Lives until zzSignal has returned; the kernel copies what it keeps.
  char text[2160];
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

// The parse state set by hand, for tests that run the parser or build nodes
// without the query object, and the tree of an accepted predicate.
#pragma once

#include <cstdint>
#include <memory>

#include "qr/frontend/parser.h"
#include "qr/parsestate.h"
#include "qr/tree/value.h"

namespace testsupport {

// The state as it stands before the first token of text, nothing left over
// from an earlier parse or node.
inline void startParse(const char* text, uint32_t typeNumber) {
  parseInput = parseCursor = tokenStart = text;
  parseTypeNumber = typeNumber;
  parseOperatorSet = nullptr;
  parseResult = nullptr;
  parseOk = 0;
  errorReported = 0;
}

// The tree of text as a predicate over typeNumber, or null when the parser
// refused it or reported an error on the way.
inline std::unique_ptr<zqrValue> acceptedTree(const char* text, uint32_t typeNumber) {
  startParse(text, typeNumber);
  const int result = parsePredicate();
  std::unique_ptr<zqrValue> root(parseResult);
  parseResult = nullptr;
  if (result != 0 || errorReported != 0) root.reset();
  return root;
}

}  // namespace testsupport

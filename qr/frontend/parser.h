// The predicate parser.
#pragma once

// Parses the text at parseCursor: 0 accepted (the caller must still check
// errorReported), 1 rejected, 2 parser stacks exhausted.  Leaves the root in
// parseResult.
int parsePredicate();

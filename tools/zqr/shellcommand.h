// zqr shell: the data is loaded once, then each line is a predicate whose
// answer is printed at once, or a dot-command that changes how answers are
// written (.format, .fields, .limit, .stats), explains a predicate, builds
// an index or shows the schema.  From a pipe it reads the same lines without
// prompts, so that a script of predicates runs in one process.
#pragma once

#include "querycommand.h"
#include "session.h"

namespace zqrtool {

// The worst status of any line: 0, 1 (a predicate rejected) or 2 (a usage
// error or a failed write).
int runShell(Session& session, QuerySettings settings);

}  // namespace zqrtool

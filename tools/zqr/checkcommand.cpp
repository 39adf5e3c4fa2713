/*
 * Parses one predicate against the session's data and turns the outcome into an exit status: a
 * rejection goes to standard error, acceptance writes "ok" to the results.
 */
#include "checkcommand.h"

#include "hints.h"
#include "predicatewarnings.h"
#include "rejection.h"
#include "runner.h"

namespace zqrtool {

int runCheck(Session& session, const std::string& predicate) {
  std::string message;
  if (!checkPredicate(session.data(), predicate, session.operators(), message)) {
    std::fputs(
        (renderRejection(message, predicate) + rejectionHint(session.data(), message, predicate))
            .c_str(),
        stderr);
    return rejected;
  }
  warnAboutPredicate(session, predicate);
  FILE* results = session.results();
  std::fputs("ok\n", results);
  // Buffered output may fail only when flushed, for example on a full disk, so success is returned
  // after this check.
  if (std::fflush(results) != 0 || std::ferror(results) != 0) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  return accepted;
}

}  // namespace zqrtool

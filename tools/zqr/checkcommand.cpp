#include "checkcommand.h"

#include "hints.h"
#include "predicatewarnings.h"
#include "qr/zqrSetup.h"
#include "rejection.h"
#include "runner.h"
#include "treedump.h"

namespace zqrtool {
namespace {

// The warnings need the tree, which the query sets up once more to print.
void warnAbout(Session& session, const std::string& predicate) {
  zqrQueryForQR query;
  if (query.setup(predicate.c_str(), session.data().typeNumber, session.operators()) != 1) return;
  std::optional<DumpNode> tree = parseTreeDump(session.diversion().capture([&] { query.dump(); }));
  if (!tree) return;
  restoreFloatingLiterals(*tree, predicate);
  for (const std::string& warning : predicateWarnings(*tree, session.data().typeNumber))
    complain("warning: " + warning);
}

}  // namespace

int runCheck(Session& session, const std::string& predicate) {
  std::string message;
  if (!checkPredicate(session.data(), predicate, session.operators(), message)) {
    std::fputs(
        (renderRejection(message, predicate) + rejectionHint(session.data(), message, predicate))
            .c_str(),
        stderr);
    return rejected;
  }
  warnAbout(session, predicate);
  FILE* results = session.results();
  std::fputs("ok\n", results);
  if (std::fflush(results) != 0 || std::ferror(results) != 0) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  return accepted;
}

}  // namespace zqrtool

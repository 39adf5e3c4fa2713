#include "querycommand.h"

#include <cstdint>

#include "rejection.h"
#include "runner.h"

namespace zqrtool {
namespace {

std::string milliseconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1000);
  return buffer;
}

void printStats(const Session& session, const RunResult& result) {
  std::fprintf(stderr,
               "stats: records %zu, candidates %zu, qualified %zu, unknown %zu, index %s\n",
               session.data().records.size(), result.candidates, result.records.size(),
               result.unknown, result.indexUsed ? "used" : "not used");
  std::fprintf(stderr, "stats: load %s, index %s, parse %s, key %s, qualify %s\n",
               milliseconds(session.loadSeconds()).c_str(),
               milliseconds(session.indexSeconds()).c_str(),
               milliseconds(result.parseSeconds).c_str(), milliseconds(result.keySeconds).c_str(),
               milliseconds(result.qualifySeconds).c_str());
}

}  // namespace

int runQuery(Session& session, const std::string& predicate, const QuerySettings& settings) {
  RunOptions run{settings.threads, session.operators(), settings.limit.value_or(SIZE_MAX)};
  RunResult result = runPredicate(session.data(), predicate, run);
  if (!result.accepted) {
    std::fputs(renderRejection(result.message, predicate).c_str(), stderr);
    return rejected;
  }
  if (!writeRecords(session.results(), session.data(), result.records, settings.format)) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  if (settings.stats) printStats(session, result);
  if (settings.exitStatus && result.records.empty()) return nothingQualified;
  return accepted;
}

}  // namespace zqrtool

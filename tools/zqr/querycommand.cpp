#include "querycommand.h"

#include <cstdint>

#include "diagnostics.h"
#include "hints.h"
#include "predicatewarnings.h"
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
  std::fprintf(stderr, "stats: records %zu, candidates %zu, qualified %zu, unknown %zu, index %s\n",
               session.data().records.size(), result.candidates, result.records.size(),
               result.unknown, result.indexUsed ? "used" : "not used");
  std::fprintf(stderr, "stats: load %s, index %s, parse %s, key %s, qualify %s\n",
               milliseconds(session.loadSeconds()).c_str(),
               milliseconds(session.indexSeconds()).c_str(),
               milliseconds(result.parseSeconds).c_str(), milliseconds(result.keySeconds).c_str(),
               milliseconds(result.qualifySeconds).c_str());
}

// The columns the format writes: those asked for, or every attribute of
// the data for the formats that write columns; none for whole records.
bool chooseColumns(const Session& session, const QuerySettings& settings,
                   std::optional<RecordValues>& columns) {
  // Numbers and counts write no attributes: the shell keeps its .fields
  // for when the format writes them again.
  if (settings.format == OutputFormat::ids || settings.format == OutputFormat::count) return true;
  std::vector<std::string> paths = settings.fields;
  // A database keeps no record texts: its records are written as attributes.
  bool asAttributes = session.data().fromDatabase && settings.format == OutputFormat::jsonLines;
  if (paths.empty() && (writesColumns(settings.format) || asAttributes))
    paths = session.data().paths;
  if (paths.empty()) return true;
  std::string problem;
  columns = RecordValues::make(session.data(), paths, problem);
  if (!columns) complain("--fields: " + problem);
  return columns.has_value();
}

}  // namespace

std::optional<std::vector<std::string>> parseFieldList(std::string_view list) {
  std::vector<std::string> fields;
  while (true) {
    size_t comma = list.find(',');
    std::string_view field = list.substr(0, comma);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.empty()) {
      complain("--fields takes attribute paths separated by commas, e.g. id,address.city");
      return std::nullopt;
    }
    fields.emplace_back(field);
    if (comma == std::string_view::npos) return fields;
    list.remove_prefix(comma + 1);
  }
}

std::optional<OutputFormat> queryFormat(std::string_view name) { return parseOutputFormat(name); }

int runQuery(Session& session, const std::string& predicate, const QuerySettings& settings) {
  std::optional<RecordValues> columns;
  if (!chooseColumns(session, settings, columns)) return usageOrDataError;
  RunOptions run{settings.threads, session.operators(), settings.limit.value_or(SIZE_MAX)};
  DiagnosticCounter diagnostics;
  RunResult result = runPredicate(session.data(), predicate, run);
  diagnostics.finish();
  // What can be said of the predicate itself comes before what its
  // evaluation printed.
  if (result.accepted) warnAboutPredicate(session, predicate);
  diagnostics.report();
  if (!result.accepted) {
    std::fputs((renderRejection(result.message, predicate) +
                rejectionHint(session.data(), result.message, predicate))
                   .c_str(),
               stderr);
    return rejected;
  }
  const RecordValues* chosen = columns ? &*columns : nullptr;
  // The output keeps the data's own names, also where the mapping rule
  // changed them into attribute names.
  std::vector<std::string> headers;
  if (columns)
    for (const std::string& path : columns->paths())
      headers.push_back(session.data().sourcePathOf(path));
  if (!writeRecords(session.results(), session.data(), result.records, settings.format, chosen,
                    headers)) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  if (settings.stats) printStats(session, result);
  if (settings.exitStatus && result.records.empty()) return nothingQualified;
  return accepted;
}

}  // namespace zqrtool

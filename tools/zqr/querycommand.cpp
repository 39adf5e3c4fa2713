/*
 * Runs a predicate over a loaded session and turns the outcome into output and an exit status.
 * runQuery settles the columns before evaluating anything, runs the predicate through a
 * DiagnosticCounter, and then either reports the rejection or writes the records and, on request,
 * the figures. Results go to session.results(), rejections and figures to stderr, so the two do
 * not mix in a pipe. The steps it is built from have external linkage and work on their arguments
 * alone.
 */
#include "querycommand.h"

#include <cstdint>

#include "diagnostics.h"
#include "hints.h"
#include "predicatewarnings.h"
#include "rejection.h"
#include "runner.h"

namespace zqrtool {
namespace {

// Takes seconds: 0.0125 becomes "12.500 ms".
std::string milliseconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1000);
  return buffer;
}

}  // namespace

// Sums what a single run measured. The record count and the load and index times are no part of
// it: the caller sets them, as runQuery does. indexUsed stays true once one run has used the
// index.
void QueryFigures::add(const RunResult& result) {
  candidates += result.candidates;
  qualified += result.qualified;
  unknown += result.unknown;
  indexUsed = indexUsed || result.indexUsed;
  parseSeconds += result.parseSeconds;
  keySeconds += result.keySeconds;
  qualifySeconds += result.qualifySeconds;
}

void printStats(const QueryFigures& figures) {
  std::fprintf(stderr, "stats: records %zu, candidates %zu, qualified %zu, unknown %zu, index %s\n",
               figures.records, figures.candidates, figures.qualified, figures.unknown,
               figures.indexUsed ? "used" : "not used");
  std::fprintf(stderr, "stats: load %s, index building %s, parse %s, key %s, qualify %s\n",
               milliseconds(figures.loadSeconds).c_str(),
               milliseconds(figures.indexSeconds).c_str(),
               milliseconds(figures.parseSeconds).c_str(), milliseconds(figures.keySeconds).c_str(),
               milliseconds(figures.qualifySeconds).c_str());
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
  // No paths at this point means whole records: columns stays empty, which is a success and
  // reaches writeRecords as a null pointer.
  if (paths.empty()) return true;
  std::string problem;
  columns = RecordValues::make(session.data(), paths, problem);
  if (!columns) complain("--fields: " + problem);
  return columns.has_value();
}

std::vector<std::string> columnHeaders(const Session& session,
                                       const std::optional<RecordValues>& columns) {
  // The output keeps the data's own names, also where the mapping rule
  // changed them into attribute names.
  std::vector<std::string> headers;
  // Headers follow the order of columns->paths(), so header i names the value that
  // RecordValues::value gives for index i.
  if (columns)
    for (const std::string& path : columns->paths())
      headers.push_back(session.data().sourcePathOf(path));
  return headers;
}

void reportRejection(const Session& session, const std::string& message,
                     const std::string& predicate) {
  // renderRejection ends its text with a line feed, so the hint starts on a line of its own.
  std::fputs(
      (renderRejection(message, predicate) + rejectionHint(session.data(), message, predicate))
          .c_str(),
      stderr);
}

std::optional<std::vector<std::string>> parseFieldList(std::string_view list) {
  std::vector<std::string> fields;
  while (true) {
    size_t comma = list.find(',');
    std::string_view field = list.substr(0, comma);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    // Blanks are trimmed first, so "id, ,name", a trailing comma and an empty list are all refused
    // here.
    if (field.empty()) {
      complain("--fields takes attribute paths separated by commas, e.g. id,address.city");
      return std::nullopt;
    }
    fields.emplace_back(field);
    // Must come before the prefix is removed: npos + 1 wraps to 0, which would leave the list as
    // it was and loop on its last field forever.
    if (comma == std::string_view::npos) return fields;
    list.remove_prefix(comma + 1);
  }
}

std::optional<OutputFormat> queryFormat(std::string_view name) { return parseOutputFormat(name); }

int runQuery(Session& session, const std::string& predicate, const QuerySettings& settings) {
  std::optional<RecordValues> columns;
  // Done before the run, so a mistyped path ends the command without evaluating the predicate.
  if (!chooseColumns(session, settings, columns)) return usageOrDataError;
  // Without a limit the run gets SIZE_MAX, a bound no record count reaches.
  RunOptions run{settings.threads, session.operators(), settings.limit.value_or(SIZE_MAX),
                 settings.format == OutputFormat::count};
  DiagnosticCounter diagnostics;
  RunResult result = diagnostics.run(session.data(), predicate, run);
  diagnostics.finish();
  // What can be said of the predicate itself comes before what its
  // evaluation printed.
  if (result.accepted) warnAboutPredicate(session, predicate);
  diagnostics.report();
  if (!result.accepted) {
    reportRejection(session, result.message, predicate);
    return rejected;
  }
  // Points into the local columns, which outlives the write below.
  const RecordValues* chosen = columns ? &*columns : nullptr;
  const bool written = run.countOnly
                           ? writeCount(session.results(), result.qualified)
                           : writeRecords(session.results(), session.data(), result.records,
                                          settings.format, chosen, columnHeaders(session, columns));
  if (!written) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  if (settings.stats) {
    QueryFigures figures;
    figures.records = session.data().records.size();
    figures.loadSeconds = session.loadSeconds();
    figures.indexSeconds = session.indexSeconds();
    figures.add(result);
    printStats(figures);
  }
  // Comes last, so an empty result has still been written and its figures printed; without
  // exitStatus it counts as accepted.
  if (settings.exitStatus && result.qualified == 0) return nothingQualified;
  return accepted;
}

}  // namespace zqrtool

// zqr query: the records that qualify, written in the chosen format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"
#include "session.h"

namespace zqrtool {

struct QuerySettings {
  OutputFormat format = OutputFormat::jsonLines;
  std::vector<std::string> fields;  // attribute paths to write; empty: the whole record
  std::optional<size_t> limit;
  bool stats = false;
  unsigned threads = 1;
  bool exitStatus = false;
};

int runQuery(Session& session, const std::string& predicate, const QuerySettings& settings);

struct RunResult;

// What --stats tells, summed over the runs of a query (one, or one per
// batch of a query that streams).
struct QueryFigures {
  size_t records = 0;
  size_t candidates = 0;
  size_t qualified = 0;
  size_t unknown = 0;
  bool indexUsed = false;
  double loadSeconds = 0;
  double indexSeconds = 0;
  double parseSeconds = 0;
  double keySeconds = 0;
  double qualifySeconds = 0;

  void add(const RunResult& result);
};
void printStats(const QueryFigures& figures);

// The columns the format writes: those asked for, or every attribute of the
// data for the formats that write columns; none for whole records.  False,
// having complained, for a path that names no attribute.
bool chooseColumns(const Session& session, const QuerySettings& settings,
                   std::optional<RecordValues>& columns);
// The data's own names of the columns, for the output's headers.
std::vector<std::string> columnHeaders(const Session& session,
                                       const std::optional<RecordValues>& columns);
// The rejected predicate with the caret under the offending token and a hint.
void reportRejection(const Session& session, const std::string& message,
                     const std::string& predicate);

// "id, address.city" as paths; nullopt (having complained) for an empty entry.
std::optional<std::vector<std::string>> parseFieldList(std::string_view list);

// The format's name, as --format takes it.
std::optional<OutputFormat> queryFormat(std::string_view name);

}  // namespace zqrtool

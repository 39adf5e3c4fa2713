// zqr: loads a data file into the kernel's object store and runs predicates
// over its records through the installed query plug-in.  This file only
// dispatches: each command and each part of the command line lives in a file
// of its own.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "checkcommand.h"
#include "commandline.h"
#include "databasecommands.h"
#include "diversion.h"
#include "explaincommand.h"
#include "options.h"
#include "output.h"
#include "predicatetext.h"
#include "querycommand.h"
#include "schemacommand.h"
#include "session.h"
#include "shellcommand.h"
#include "streamquery.h"
#include "textbytes.h"

namespace {

using namespace zqrtool;

// Checks the output options before any data is loaded. An empty result makes run stop with
// usageOrDataError, so settings are used only when every check here passed.
std::optional<QuerySettings> querySettings(const Options& options) {
  QuerySettings settings;
  std::optional<OutputFormat> format = parseOutputFormat(options.format);
  if (!format) {
    complain("query writes --format jsonl, ids, count, csv, tsv or table, not " + options.format);
    return std::nullopt;
  }
  settings.format = *format;
  bool numbersOnly = *format == OutputFormat::ids || *format == OutputFormat::count;
  // Record numbers and counts show no attributes, so a field list with them stops a query. The
  // shell is exempt: it may start with both.
  if (!options.fields.empty() && numbersOnly && options.command == Command::query) {
    complain("--fields applies to --format jsonl, csv, tsv and table");
    return std::nullopt;
  }
  if (!options.fields.empty()) {
    std::optional<std::vector<std::string>> fields = parseFieldList(options.fields);
    if (!fields) return std::nullopt;
    settings.fields = std::move(*fields);
  }
  settings.limit = options.limit;
  settings.stats = options.stats;
  settings.threads = options.threads;
  settings.exitStatus = options.exitStatus;
  return settings;
}

// Goes from the cheapest check to the dearest: database commands, command line, option
// combinations, predicate text, and only then the data. A status from either of the first two
// calls ends the run at once, so the rest can count on filled options.
int run(int argc, char** argv) {
  if (std::optional<int> status = runDatabaseCommand(argc, argv)) return *status;
  Options options;
  if (std::optional<int> status = parseCommandLine(argc, argv, options)) return *status;
  options.data.threads = options.threads;
  if (options.command == Command::schema) return runSchema(options);
  if (options.command == Command::shell) {
    if (!options.predicateFile.empty()) {
      complain("the shell reads its predicates from standard input, not -f");
      return usageOrDataError;
    }
  } else if (options.predicateGiven == !options.predicateFile.empty()) {
    // The two flags are equal when both sources were given or when neither was, and predicateGiven
    // tells which of the two it is.
    complain(options.predicateGiven ? "give either a PREDICATE or -f FILE, not both"
                                    : "give a PREDICATE or -f FILE (see zqr --help)");
    return usageOrDataError;
  }
  // Each is filled only for its own commands: settings for query and shell, explainFormat for
  // explain. The dereferences further down rely on that, so a new command that uses either must
  // fill it here first.
  std::optional<QuerySettings> settings;
  std::optional<ExplainFormat> explainFormat;
  bool queries = options.command == Command::query || options.command == Command::shell;
  if (queries && !(settings = querySettings(options))) return usageOrDataError;
  if (options.command == Command::explain &&
      !(explainFormat = parseExplainFormat(options.format))) {
    complain("explain writes --format dump, tree or dot, not " + options.format);
    return usageOrDataError;
  }
  std::string predicate;
  if (!readPredicate(options, predicate)) return usageOrDataError;

  // Declared before the session, which is opened with a reference to it, so that it is destroyed
  // after the session.
  StdoutDiversion diversion;
  // Dereferences settings, so mayStream must hold only for a command that filled them above.
  if (mayStream(options)) return runStreamedQuery(options, *settings, predicate, diversion);
  std::unique_ptr<Session> session = Session::open(options, diversion);
  if (session == nullptr) return usageOrDataError;
  switch (options.command) {
    case Command::query:
      return runQuery(*session, predicate, *settings);
    case Command::explain:
      return runExplain(*session, predicate, *explainFormat);
    case Command::shell:
      return runShell(*session, *settings);
    // Only check gets this far, since schema returned before the predicate was read. Both are
    // listed so that the switch names every command.
    case Command::check:
    case Command::schema:
      break;
  }
  return runCheck(*session, predicate);
}

}  // namespace

int main(int argc, char** argv) {
  // Running out of memory on a large data file ends the run with a message,
  // not an abort.
  try {
    allowMappedInputs();
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the next one: std::bad_alloc derives from std::exception,
    // whose handler would otherwise take it.
    complain("out of memory: the data or the predicate needs more memory than the system gives");
    return usageOrDataError;
  } catch (const std::exception& error) {
    complain(error.what());
    return usageOrDataError;
  }
}

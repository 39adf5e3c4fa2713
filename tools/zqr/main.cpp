// zqr: loads a data file into the kernel's object store and runs a predicate
// over its records through the installed query plug-in.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "csvloader.h"
#include "dataset.h"
#include "explain.h"
#include "filetext.h"
#include "jsonloader.h"
#include "output.h"
#include "rejection.h"
#include "runner.h"
#include "schemafile.h"
#include "tooloperators.h"
#include "zkernel/errors.h"
#include "zkernel/store.h"

namespace {

using namespace zqrtool;

enum ExitStatus { accepted = 0, rejected = 1, usageOrDataError = 2 };

struct Options {
  std::string predicate;
  std::string predicateFile;
  std::string data;
  std::string schema;
  std::vector<std::string> indexes;
  unsigned threads = 1;
  std::string format = "jsonl";
  bool stats = false;
  bool userOperators = false;
};

// While the tool runs, what the plug-in and the kernel print on standard
// output (diagnostics such as "internal: invalid operator called") goes to
// standard error, so that standard output holds only the results, which the
// tool writes to a copy of the original standard output.
class StdoutDiversion {
 public:
  StdoutDiversion() {
    std::cout.flush();
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    if (saved < 0) return;
    results_ = fdopen(saved, "w");
    if (results_ == nullptr) {
      close(saved);
      return;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~StdoutDiversion() {
    if (results_ == nullptr) return;
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(results_);
    dup2(fileno(results_), STDOUT_FILENO);
    std::fclose(results_);
  }
  StdoutDiversion(const StdoutDiversion&) = delete;
  StdoutDiversion& operator=(const StdoutDiversion&) = delete;

  FILE* results() const { return results_ != nullptr ? results_ : stdout; }

  // Lets what print writes on standard output reach the results, in order.
  template <class Print>
  void passThrough(Print print) {
    if (results_ == nullptr) return print();
    std::fflush(results_);
    dup2(fileno(results_), STDOUT_FILENO);
    print();
    std::cout.flush();
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
  }

 private:
  FILE* results_ = nullptr;
};

void complain(const std::string& text) { std::fprintf(stderr, "zqr: %s\n", text.c_str()); }

// The bundled sample: installed under share/ beside the program's directory,
// or in the source tree the program was built from.
std::string defaultDataFile() {
  std::error_code ignored;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (!program.empty()) {
    std::filesystem::path installed = program.parent_path() / ZQR_INSTALLED_SAMPLE;
    if (std::filesystem::exists(installed, ignored)) return installed.lexically_normal().string();
  }
  return ZQR_SOURCE_SAMPLE;
}

// The language takes a line feed for a blank but not a carriage return, so
// the line ends of a file written with CR LF become plain line feeds.
void dropCarriageReturns(std::string& text) {
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') text[kept++] = text[i];
  text.resize(kept);
}

bool readPredicate(const Options& options, std::string& predicate) {
  if (options.predicateFile.empty()) {
    predicate = options.predicate;
  } else if (options.predicateFile == "-") {
    predicate.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    dropCarriageReturns(predicate);
  } else {
    LoadError error;
    if (!readFileText(options.predicateFile, 0, predicate, error)) {
      complain(error.text());
      return false;
    }
    dropCarriageReturns(predicate);
  }
  // A file usually ends with a line end, which is no part of the predicate.
  while (!predicate.empty() && (predicate.back() == '\n' || predicate.back() == '\r'))
    predicate.pop_back();
  if (predicate.find('\0') != std::string::npos) {
    complain("the predicate holds a NUL byte");
    return false;
  }
  return true;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<Dataset> loadData(const Options& options) {
  std::string file = options.data.empty() ? defaultDataFile() : options.data;
  std::optional<DataFormat> format = formatOfFile(file);
  if (!format) {
    complain(file + ": cannot tell the format (name the file .jsonl or .csv)");
    return std::nullopt;
  }
  LoadOptions load;
  load.showProgress = isatty(STDERR_FILENO) == 1;
  LoadError error;
  if (!options.schema.empty() && !readSchemaFile(options.schema, load.declared, error)) {
    complain(error.text());
    return std::nullopt;
  }
  zk::Store& store = zk::Store::instance();
  std::optional<Dataset> data = *format == DataFormat::csv
                                    ? loadCsv(file, load, store, error)
                                    : loadJsonLines(file, load, store, error);
  if (!data) complain(error.text());
  return data;
}

bool createIndexes(const Options& options, const Dataset& data) {
  for (const std::string& path : options.indexes) {
    if (!zk::Store::instance().createIndex(data.typeNumber, path)) {
      complain("cannot index " + path + ": no attribute of that path holds values in " + data.file);
      return false;
    }
  }
  return true;
}

std::string milliseconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1000);
  return buffer;
}

int reject(const std::string& message, const std::string& predicate) {
  std::fputs(renderRejection(message, predicate).c_str(), stderr);
  return rejected;
}

int runQuery(const Options& options, const std::string& predicate, const Dataset& data,
             double loadSeconds, const zqrUserOperatorSet* operators, FILE* results) {
  RunResult result = runPredicate(data, predicate, RunOptions{options.threads, operators});
  if (!result.accepted) return reject(result.message, predicate);
  if (!writeRecords(results, data, result.records, *parseOutputFormat(options.format))) {
    complain("cannot write the results");
    return usageOrDataError;
  }
  if (options.stats) {
    std::fprintf(stderr,
                 "stats: records %zu, candidates %zu, qualified %zu, evaluation failures %zu, "
                 "index %s\n",
                 data.records.size(), result.candidates, result.records.size(),
                 result.evaluationFailures, result.indexUsed ? "used" : "not used");
    std::fprintf(stderr, "stats: load %s, parse %s, key %s, qualify %s\n",
                 milliseconds(loadSeconds).c_str(), milliseconds(result.parseSeconds).c_str(),
                 milliseconds(result.keySeconds).c_str(),
                 milliseconds(result.qualifySeconds).c_str());
  }
  return accepted;
}

int runExplain(const std::string& predicate, const Dataset& data,
               const zqrUserOperatorSet* operators, StdoutDiversion& diversion) {
  zk::clearReports();
  // The tree is the query's to print, so explain sets the predicate up
  // itself, as the plug-in's qualifier does.
  zqrQueryForQR query;
  if (query.setup(predicate.c_str(), data.typeNumber, operators) != 1)
    return reject(rejectionMessage(), predicate);
  FILE* results = diversion.results();
  std::fputs("tree:\n", results);
  diversion.passThrough([&] { query.dump(); });
  bool served = query.buildLookupKey(zpiHandle<zzObj>(), data.typeNumber);
  const zzLookupKey* key = query.getLookupKey();
  if (key == nullptr) {
    std::fputs("lookup key: none\n", results);
  } else {
    std::fputs(describeLookupKey(*key, data.typeNumber).c_str(), results);
    std::fputs(describeIndexUse(*key, data.typeNumber, served).c_str(), results);
  }
  return std::fflush(results) == 0 ? accepted : usageOrDataError;
}

int runCheck(const std::string& predicate, const Dataset& data, const zqrUserOperatorSet* operators,
             FILE* results) {
  std::string message;
  if (!checkPredicate(data, predicate, operators, message)) return reject(message, predicate);
  std::fputs("ok\n", results);
  return std::fflush(results) == 0 ? accepted : usageOrDataError;
}

int run(int argc, char** argv) {
  Options options;
  CLI::App app{"Query data files with predicates.", "zqr"};
  app.set_version_flag("--version", std::string("zqr ") + ZQR_VERSION);
  app.require_subcommand(1, 1);
  const std::string exitStatus =
      "Exit status: 0 when the predicate was accepted (even if nothing qualifies), 1 when it "
      "was rejected, 2 for usage and data errors.\n";
  app.footer(exitStatus);

  app.add_option("--data", options.data,
                 ".jsonl (one JSON object per line) or .csv (a header row of attribute names, "
                 "each optionally name:type); default: the bundled sample")
      ->type_name("FILE");
  app.add_option("--schema", options.schema,
                 "a JSON object mapping attribute paths to types, overriding what is inferred: "
                 "int8 uint8 int16 uint16 int32 uint32 int64 uint64 float32 float64 bool string "
                 "string16 string32")
      ->type_name("FILE");
  app.add_option("--index", options.indexes, "build an index on PATH before the query (repeatable)")
      ->type_name("PATH")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--threads", options.threads,
                 "evaluate with N threads, each with its own qualifier")
      ->type_name("N")
      ->check(CLI::Range(1U, 1024U));
  app.add_option("--format", options.format,
                 "jsonl (each qualifying record as it was read), ids (0-based record numbers), "
                 "count")
      ->type_name("F")
      ->check(CLI::IsMember({"jsonl", "ids", "count"}));
  app.add_flag("--stats", options.stats,
               "figures on standard error: records, candidates, qualified, evaluation failures, "
               "index use, times");
  app.add_flag("--user-operators", options.userOperators,
               "register the example user operators contains, startswith and endswith");
  app.add_option("-f", options.predicateFile,
                 "read the predicate from FILE (- for standard input) instead of the command line")
      ->type_name("FILE");

  auto command = [&](const char* name, const char* description) {
    CLI::App* sub = app.add_subcommand(name, description);
    sub->fallthrough();
    // The options belong to zqr itself, so a command's own help names none.
    sub->footer("Options (see zqr --help) may stand before or after the command.\n\n" + exitStatus);
    sub->add_option("PREDICATE", options.predicate, "the predicate, e.g. 'age >= 18'");
    return sub;
  };
  CLI::App* query = command("query", "print the qualifying records");
  CLI::App* explain = command("explain", "the parsed tree, the lookup key's fields, the index");
  CLI::App* check = command("check", "parse only (against the class of the data)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    int status = app.exit(error);
    return status == 0 ? accepted : usageOrDataError;
  }
  bool fromCommandLine =
      query->count("PREDICATE") + explain->count("PREDICATE") + check->count("PREDICATE") > 0;
  if (fromCommandLine == !options.predicateFile.empty()) {
    complain(fromCommandLine ? "give either a PREDICATE or -f FILE, not both"
                             : "give a PREDICATE or -f FILE (see zqr --help)");
    return usageOrDataError;
  }
  std::string predicate;
  if (!readPredicate(options, predicate)) return usageOrDataError;

  StdoutDiversion diversion;
  auto loadStart = std::chrono::steady_clock::now();
  std::optional<Dataset> data = loadData(options);
  if (!data || !createIndexes(options, *data)) return usageOrDataError;
  double loadSeconds = secondsSince(loadStart);

  zqrUserOperatorSet operators;
  if (options.userOperators && !registerToolOperators(operators)) {
    complain("cannot register the user operators");
    return usageOrDataError;
  }
  const zqrUserOperatorSet* inForce = options.userOperators ? &operators : nullptr;

  if (*query) return runQuery(options, predicate, *data, loadSeconds, inForce, diversion.results());
  if (*explain) return runExplain(predicate, *data, inForce, diversion);
  return runCheck(predicate, *data, inForce, diversion.results());
}

}  // namespace

int main(int argc, char** argv) {
  // Running out of memory on a large data file ends the run with a message,
  // not an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    complain(error.what());
    return usageOrDataError;
  }
}

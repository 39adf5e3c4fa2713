/*
 * Builds the session a command works in. On open, the data come from a database file or from data
 * inputs, then the indexes are built and the user operators registered, and the first step that
 * fails yields null. A session can instead adopt a batch loaded elsewhere, whose place later
 * batches take through replaceData.
 */
#include "session.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "databasefile.h"
#include "dataload.h"
#include "elapsed.h"
#include "tooloperators.h"
#include "zkernel/store.h"

namespace zqrtool {
// The bundled sample: installed under share/ beside the program's directory,
// or in the source tree the program was built from.
std::string defaultDataFile() {
  std::error_code ignored;
  // The link names the running binary, so the sample is found whatever the working directory is.
  // On an error the path comes back empty and the source tree's sample is used.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  if (!program.empty()) {
    std::filesystem::path installed = program.parent_path() / ZQR_INSTALLED_SAMPLE;
    if (std::filesystem::exists(installed, ignored)) return installed.lexically_normal().string();
  }
  return ZQR_SOURCE_SAMPLE;
}

namespace {

std::optional<Dataset> loadData(const Options& options) {
  // zqr schema shows the renamed attributes in its output.
  return loadDataInputs(options.data, defaultDataFile(), zk::Store::instance(),
                        options.progress.value_or(isatty(STDERR_FILENO) == 1),
                        options.command != Command::schema);
}

}  // namespace

std::unique_ptr<Session> Session::open(const Options& options, StdoutDiversion& diversion) {
  auto start = std::chrono::steady_clock::now();
  std::optional<Dataset> data;
  std::unique_ptr<zk::Database> database;
  if (!options.database.empty()) {
    if (!options.data.files.empty()) {
      complain("give --data or --db, not both");
      return nullptr;
    }
    // The database is returned and its data set comes back through the second argument.
    database = openDatabaseForReading(options.database, data);
    if (database == nullptr) return nullptr;
  } else {
    data = loadData(options);
  }
  if (!data) return nullptr;
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<Session> session(new Session(std::move(*data), diversion));
  session->database_ = std::move(database);
  session->loadSeconds_ = secondsSince(start);

  start = std::chrono::steady_clock::now();
  for (const std::string& path : options.indexes)
    if (!session->addIndex(path)) return nullptr;
  session->indexSeconds_ = secondsSince(start);

  if (!session->addUserOperators(options)) return nullptr;
  return session;
}

// Builds no indexes, even when the options name some, and leaves the index time at zero.
std::unique_ptr<Session> Session::adopt(Dataset data, const Options& options,
                                        StdoutDiversion& diversion, double loadSeconds) {
  std::unique_ptr<Session> session(new Session(std::move(data), diversion));
  session->loadSeconds_ = loadSeconds;
  if (!session->addUserOperators(options)) return nullptr;
  return session;
}

bool Session::addUserOperators(const Options& options) {
  if (!options.userOperators) return true;
  if (!registerToolOperators(operators_)) {
    complain("cannot register the user operators");
    return false;
  }
  // Until this is set, operators() returns null and predicates run without the set.
  userOperators_ = true;
  return true;
}

// Load times add up over the batches, while the operators and the index time stay as they were.
void Session::replaceData(Dataset data, double loadSeconds) {
  data_ = std::move(data);
  loadSeconds_ += loadSeconds;
}

bool Session::addIndex(const std::string& path) {
  zk::Store& store = zk::Store::instance();
  if (store.createIndex(data_.typeNumber, path)) {
    // Built now, with the data, so that the first query's key does not pay
    // for sorting every entry, and --stats shows the building apart.
    store.buildIndexes(data_.typeNumber);
    return true;
  }
  complain("cannot index " + path + ": no attribute of that path holds values in " + data_.file);
  return false;
}

}  // namespace zqrtool

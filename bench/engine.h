// An engine counts the rows a predicate selects.  Each engine lives in a file
// of its own under engines/ and is listed in engines/registry.cpp; the
// measures under measures/ ask the engines they need by name.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "predicates.h"

namespace bench {

struct Options;

// What an engine found: the count, and the best of its runs.
struct Count {
  uint64_t rows = 0;
  double seconds = 0;
};

enum class FileFormat { jsonLines, csv };
const char* formatName(FileFormat format);

// What every engine may read: the generated rows, the same rows in the
// kernel's store and in files, and the command line.
struct Workload {
  const Options& options;
  const Rows& rows;
  const StoredRows& stored;
  const DataFiles& files;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The name in the table and in the RESULT lines.
  virtual std::string name() const = 0;
  // Why the engine cannot run on this machine; empty when it can.
  virtual std::string unavailable() const { return {}; }
  // Called once with every predicate the run will ask for, before the first
  // count (an engine in another process runs them all at once).
  virtual void begin(const std::vector<Predicate>& predicates) { (void)predicates; }
  virtual bool supports(const Predicate& predicate) const = 0;
  // The most threads count() takes; 1 for an engine without threads.
  virtual unsigned maxThreads() const { return 1; }
  // Counts over all rows on `threads` threads, the best of the options' runs;
  // nullopt when the engine could not run it (it says why on standard error).
  virtual std::optional<Count> count(const Predicate& predicate, unsigned threads) = 0;
  // Seconds for one parse of the predicate (the best of the options' runs of
  // `repetitions` parses each); nullopt for an engine that does not parse.
  virtual std::optional<double> parse(const Predicate& predicate, unsigned repetitions) {
    (void)predicate;
    (void)repetitions;
    return std::nullopt;
  }
  // From now on the engine may serve predicates on path through an index;
  // false for an engine without indexes.
  virtual bool addIndex(const std::string& path) {
    (void)path;
    return false;
  }
  // Loading the data file into the engine, in seconds; nullopt when it does
  // not load files.
  virtual std::optional<double> load(FileFormat format, unsigned threads) {
    (void)format;
    (void)threads;
    return std::nullopt;
  }
};

// Every engine the benchmark knows, in the order of the table's columns.
std::vector<std::unique_ptr<Engine>> makeEngines(const Workload& workload);
// One of the engines that read only the kernel's store (zqr, zqr_object,
// native), or null: for a store that holds a database file's objects.
std::unique_ptr<Engine> makeEngine(const std::string& name, const Workload& workload);

}  // namespace bench

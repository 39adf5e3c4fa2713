// DuckDB in memory, through its Node.js package: one run of duckdb/peer.mjs
// loads the CSV and JSON lines files and counts every predicate on one
// thread and on all of them; count() and load() hand out what it printed.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "engine.h"
#include "options.h"
#include "process.h"

namespace bench {
namespace {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class DuckDb final : public Engine {
 public:
  explicit DuckDb(const Workload& workload) : workload_(workload) {}
  std::string name() const override { return "duckdb"; }
  std::string unavailable() const override {
    if (!programExists("node")) return "Node.js is not installed";
    if (!isDirectory(workload_.options.duckdbDir + "/node_modules/@duckdb/node-api"))
      return "its package is not installed (make bench runs bench/duckdb/setup.sh)";
    return {};
  }
  bool supports(const Predicate& p) const override { return !p.duckdb.empty(); }
  unsigned maxThreads() const override { return workload_.options.cores; }

  void begin(const std::vector<Predicate>& predicates) override {
    const std::string jobPath = workload_.files.folder + "/duckdb-job.json";
    std::ofstream job(jobPath);
    job << "{\"csv\": " << jsonString(workload_.files.csv)
        << ", \"jsonl\": " << jsonString(workload_.files.jsonLines)
        << ", \"runs\": " << workload_.options.runs
        << ", \"loadRuns\": " << workload_.options.loadRuns << ", \"threads\": [1";
    if (workload_.options.cores > 1) job << ", " << workload_.options.cores;
    job << "], \"queries\": [";
    const char* separator = "";
    for (const Predicate& p : predicates) {
      if (!supports(p)) continue;
      job << separator << "{\"id\": " << jsonString(p.id) << ", \"where\": " << jsonString(p.duckdb)
          << "}";
      separator = ", ";
    }
    job << "]}\n";
    job.close();
    ProcessResult run = runProcess({"node", workload_.options.duckdbDir + "/peer.mjs", jobPath},
                                   workload_.files.folder);
    std::remove(jobPath.c_str());
    if (!run.started || run.exitStatus != 0)
      std::fprintf(stderr, "duckdb: the peer failed (exit status %d)\n%s", run.exitStatus,
                   run.err.c_str());
    readFigures(run.out);
  }

  std::optional<Count> count(const Predicate& predicate, unsigned threads) override {
    auto found = queries_.find({predicate.id, threads});
    if (found == queries_.end()) return std::nullopt;
    return found->second;
  }

  std::optional<double> load(FileFormat format, unsigned threads) override {
    auto found = loads_.find({formatName(format), threads});
    if (found == loads_.end()) return std::nullopt;
    return found->second;
  }

 private:
  void readFigures(const std::string& output) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string kind, id;
      unsigned threads = 0;
      double nanoseconds = 0;
      fields >> kind >> id >> threads >> nanoseconds;
      if (kind == "load") {
        loads_[{id, threads}] = nanoseconds / 1e9;
      } else if (kind == "query") {
        uint64_t rows = 0;
        fields >> rows;
        queries_[{id, threads}] = Count{rows, nanoseconds / 1e9};
      }
    }
  }

  const Workload& workload_;
  std::map<std::pair<std::string, unsigned>, Count> queries_;
  std::map<std::pair<std::string, unsigned>, double> loads_;
};

}  // namespace

std::unique_ptr<Engine> makeDuckDb(const Workload& workload) {
  return std::make_unique<DuckDb>(workload);
}

}  // namespace bench

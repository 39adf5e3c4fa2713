// DuckDB in memory, through its Node.js package: duckdb/peer.mjs is started
// once, loads the CSV and JSON lines files (load() hands out those figures)
// and then counts each predicate when count() asks, so that DuckDB's timed
// runs take turns with the other engines' over the whole measure.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "conversation.h"
#include "engine.h"
#include "options.h"
#include "process.h"

namespace bench {
namespace {

// Escapes quotes and backslashes only, so the text must hold no control characters. A newline
// would also split a request to the peer, which is one line long.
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

// Keeps one peer process for the engine's whole life: begin() starts it and gathers the load
// times, count() sends one request and reads one answer, and load() only looks up what begin()
// stored. The workload is held by reference and must outlive the engine.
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
    (void)predicates;
    const std::string jobPath = workload_.files.folder + "/duckdb-job.json";
    std::ofstream job(jobPath);
    job << "{\"csv\": " << jsonString(workload_.files.csv)
        << ", \"jsonl\": " << jsonString(workload_.files.jsonLines)
        << ", \"loadRuns\": " << workload_.options.loadRuns << ", \"threads\": [1";
    // With one core the list stays [1], so no thread count is loaded twice; with 8 it becomes [1,
    // 8].
    if (workload_.options.cores > 1) job << ", " << workload_.options.cores;
    job << "]}\n";
    // Closing flushes the job to disk before the peer is started to read it.
    job.close();
    const bool started = peer_.start({"node", workload_.options.duckdbDir + "/peer.mjs", jobPath},
                                     workload_.files.folder);
    // The loads come first, each thread count's; then the peer says it is ready.
    while (started) {
      std::optional<std::string> line = peer_.readLine();
      // No line means the peer ended before it was ready, which leaves ready_ false and leads to
      // peerFailed() below. A failed start skips the loop and ends there too.
      if (!line || *line == "ready") {
        ready_ = line.has_value();
        break;
      }
      std::istringstream fields(*line);
      std::string kind, format;
      unsigned threads = 0;
      double nanoseconds = 0;
      // A line "load csv 8 1500000000" stores 1.5 seconds under csv and 8 threads. Lines of
      // another shape are passed over.
      if (fields >> kind >> format >> threads >> nanoseconds && kind == "load")
        loads_[{format, threads}] = nanoseconds / 1e9;
    }
    std::remove(jobPath.c_str());
    if (!ready_) peerFailed();
  }

  std::optional<Count> count(const Predicate& predicate, unsigned threads) override {
    if (!ready_) return std::nullopt;
    std::ostringstream request;
    request << "{\"id\": " << jsonString(predicate.id)
            << ", \"where\": " << jsonString(predicate.duckdb) << ", \"threads\": " << threads
            << ", \"runs\": " << workload_.options.runs << "}";
    std::optional<std::string> answer;
    if (peer_.send(request.str())) answer = peer_.readLine();
    // A failed send or a missing answer becomes an empty string, which fails the extraction below
    // and so shares the path of a malformed answer.
    std::istringstream fields(answer.value_or(""));
    std::string kind, id;
    unsigned answeredThreads = 0;
    double nanoseconds = 0;
    uint64_t rows = 0;
    // The id and thread count must echo the request, or answers and requests are out of step.
    // Since >> stops at white space, a predicate's id must contain none.
    if (!(fields >> kind >> id >> answeredThreads >> nanoseconds >> rows) || kind != "query" ||
        id != predicate.id || answeredThreads != threads) {
      // The peer is finished after one failure, so later counts return at once instead of talking
      // to it again.
      ready_ = false;
      peerFailed();
      return std::nullopt;
    }
    return Count{rows, nanoseconds / 1e9};
  }

  std::optional<double> load(FileFormat format, unsigned threads) override {
    // The key uses formatName(), so the peer must print the same words, "csv" and "jsonl". A
    // thread count that was not in the job finds nothing.
    auto found = loads_.find({formatName(format), threads});
    if (found == loads_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // finish() waits for the peer to end, which makes its error output complete before it is
  // printed. For a peer that never started the status is -1 and the text empty.
  void peerFailed() {
    std::string errors;
    const int status = peer_.finish(errors);
    std::fprintf(stderr, "duckdb: the peer failed (exit status %d)\n%s", status, errors.c_str());
  }

  const Workload& workload_;
  Conversation peer_;
  bool ready_ = false;
  std::map<std::pair<std::string, unsigned>, double> loads_;
};

}  // namespace

std::unique_ptr<Engine> makeDuckDb(const Workload& workload) {
  return std::make_unique<DuckDb>(workload);
}

}  // namespace bench

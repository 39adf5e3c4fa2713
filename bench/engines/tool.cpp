// The zqr program as a user runs it: one process per figure, reading the
// JSON lines file (CSV for the CSV load), with --stats for its own timings.
// The count comes from --format count; the figures are the times the tool
// reports for choosing candidates and qualifying them, or for loading.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "options.h"
#include "process.h"
#include "timing.h"

namespace bench {
namespace {

// The milliseconds --stats reports after `label` ("qualify 12.5 ms").
std::optional<double> statMilliseconds(const std::string& stats, const std::string& label) {
  for (size_t at = stats.find(label); at != std::string::npos; at = stats.find(label, at + 1)) {
    const bool wordStart = at == 0 || std::strchr(" ,:\n", stats[at - 1]) != nullptr;
    const char* number = stats.c_str() + at + label.size();
    while (*number == ' ' || *number == ':' || *number == '=') ++number;
    char* end = nullptr;
    const double value = std::strtod(number, &end);
    if (!wordStart || end == number) continue;
    while (*end == ' ') ++end;
    if (std::strncmp(end, "ms", 2) == 0) return value;
    if (std::strncmp(end, "us", 2) == 0 || std::strncmp(end, "µs", 3) == 0) return value / 1000;
    if (*end == 's') return value * 1000;
  }
  return std::nullopt;
}

class Tool final : public Engine {
 public:
  explicit Tool(const Workload& workload) : workload_(workload) {}
  std::string name() const override { return "tool"; }
  std::string unavailable() const override {
    if (workload_.options.tool.empty()) return "the zqr program was not built";
    if (!programExists(workload_.options.tool)) return workload_.options.tool + " is not there";
    return {};
  }
  // In the evaluation table, the headline predicates only: every run loads
  // the whole file again.
  bool supports(const Predicate& p) const override { return p.id == p.family; }
  unsigned maxThreads() const override { return 1024; }

  // One run: each one loads the whole file again, which takes far longer
  // than the query.
  std::optional<Count> count(const Predicate& predicate, unsigned threads) override {
    std::optional<ProcessResult> run = runTool(workload_.files.jsonLines, predicate.zqr, threads);
    if (!run) return std::nullopt;
    const std::optional<double> key = statMilliseconds(run->err, "key");
    const std::optional<double> qualify = statMilliseconds(run->err, "qualify");
    if (!key || !qualify) return complain("no key and qualify times in --stats", run->err);
    char* end = nullptr;
    const unsigned long long rows = std::strtoull(run->out.c_str(), &end, 10);
    if (end == run->out.c_str()) return complain("no count on standard output", run->out);
    return Count{rows, (*key + *qualify) / 1000};
  }

  std::optional<double> load(FileFormat format, unsigned threads) override {
    const std::string& file =
        format == FileFormat::csv ? workload_.files.csv : workload_.files.jsonLines;
    std::optional<double> best;
    for (unsigned i = 0; i < workload_.options.loadRuns; ++i) {
      // A predicate that nothing satisfies keeps the query's share small.
      std::optional<ProcessResult> run = runTool(file, "age < 0", threads);
      if (!run) return std::nullopt;
      const std::optional<double> load = statMilliseconds(run->err, "load");
      if (!load) return std::nullopt;
      if (!best || *load < *best) best = *load;
    }
    return *best / 1000;
  }

  bool addIndex(const std::string& path) override {
    indexes_.push_back(path);
    return true;
  }

 private:
  std::optional<ProcessResult> runTool(const std::string& file, const std::string& predicate,
                                       unsigned threads) {
    std::vector<std::string> argv = {workload_.options.tool,
                                     "--data",
                                     file,
                                     "--schema",
                                     workload_.files.schema,
                                     "--format",
                                     "count",
                                     "--stats",
                                     "--threads",
                                     std::to_string(threads)};
    for (const std::string& path : indexes_) {
      argv.push_back("--index");
      argv.push_back(path);
    }
    argv.push_back("query");
    argv.push_back(predicate);
    ProcessResult run = runProcess(argv, workload_.files.folder);
    if (!run.started || run.exitStatus != 0) {
      complain("exit status " + std::to_string(run.exitStatus) + " for " + predicate, run.err);
      return std::nullopt;
    }
    return run;
  }

  static std::nullopt_t complain(const std::string& what, const std::string& output) {
    std::fprintf(stderr, "tool: %s\n%s", what.c_str(), output.c_str());
    return std::nullopt;
  }

  const Workload& workload_;
  std::vector<std::string> indexes_;
};

}  // namespace

std::unique_ptr<Engine> makeTool(const Workload& workload) {
  return std::make_unique<Tool>(workload);
}

}  // namespace bench

// Memory and the database file, through the zqr program as a user runs it:
// the resident memory of a query over the JSON lines file, then (once the
// tool has its database commands) `zqr load` into a database, the file's
// size, and `zqr query --db` against `zqr query --data` end to end, process
// start included, for full scans and for an index-served query.
#include <filesystem>

#include "measures/measure.h"
#include "process.h"

namespace bench {
namespace {

double megabytes(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::is_directory(path, error)) return static_cast<double>(fs::file_size(path, error)) / 1e6;
  // A database kept as a folder of files: all of them.
  uintmax_t bytes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error))
    if (entry.is_regular_file(error)) bytes += entry.file_size(error);
  return static_cast<double>(bytes) / 1e6;
}

// Whether the tool's --help lists the command (a line "  NAME  description").
bool hasCommand(const std::string& help, const std::string& name) {
  return help.find("\n  " + name + " ") != std::string::npos;
}

class ToolRuns {
 public:
  explicit ToolRuns(Bench& bench) : bench_(bench) {}

  // One run of the tool with these arguments; nullopt (and an error in the
  // report) when it fails.
  std::optional<ProcessResult> run(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {bench_.workload.options.tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess(argv, bench_.workload.files.folder);
    if (!result.started || result.exitStatus != 0) {
      std::string command = "zqr";
      for (const std::string& a : arguments) command += " " + a;
      bench_.report.error(command + " failed (exit status " + std::to_string(result.exitStatus) +
                          "): " + result.err);
      return std::nullopt;
    }
    return result;
  }

  // The fastest of the options' runs, in ms, and the count it printed.
  std::optional<std::pair<double, uint64_t>> count(const std::vector<std::string>& arguments,
                                                   unsigned runs) {
    std::optional<std::pair<double, uint64_t>> best;
    for (unsigned i = 0; i < runs; ++i) {
      std::optional<ProcessResult> result = run(arguments);
      if (!result) return std::nullopt;
      const double ms = result->seconds * 1000;
      if (!best || ms < best->first) best = {ms, std::stoull(result->out)};
    }
    return best;
  }

  std::vector<std::string> overData(const std::string& predicate) const {
    const DataFiles& files = bench_.workload.files;
    return {"--data",   files.jsonLines, "--schema", files.schema,
            "--format", "count",         "query",    predicate};
  }

 private:
  Bench& bench_;
};

}  // namespace

void measureDatabase(Bench& bench) {
  if (bench.engine("tool") == nullptr) return;
  ToolRuns tool(bench);
  const DataFiles& files = bench.workload.files;
  const double jsonMb = megabytes(files.jsonLines);
  Table& table = bench.report.table("Memory and the database file", {"figure", "value"});

  std::optional<ProcessResult> inMemory = tool.run(tool.overData("age >= 18"));
  if (!inMemory) return;
  table.rows.push_back({"JSON lines file, MB", formatFigure(jsonMb)});
  table.rows.push_back({"tool's peak memory over it, MB", formatFigure(inMemory->peakMegabytes)});
  bench.report.result(ResultLine("memory")
                          .add("jsonl_mb", jsonMb)
                          .add("tool_rss_mb", inMemory->peakMegabytes)
                          .add("tool_rss/jsonl", inMemory->peakMegabytes / jsonMb));

  if (!hasCommand(runProcess({bench.workload.options.tool, "--help"}, files.folder).out, "load")) {
    bench.report.note("the tool has no `zqr load` yet: the database figures are left out");
    return;
  }
  const std::string database = files.folder + "/rows.zqrdb";
  std::optional<double> loadMs;
  for (unsigned i = 0; i < bench.workload.options.loadRuns; ++i) {
    std::filesystem::remove_all(database);
    std::optional<ProcessResult> load =
        tool.run({"load", database, files.jsonLines, "--schema", files.schema});
    if (!load) return;
    if (!loadMs || load->seconds * 1000 < *loadMs) loadMs = load->seconds * 1000;
  }
  // The in-memory load the same way: a process that loads and answers nothing.
  std::optional<std::pair<double, uint64_t>> memoryLoad =
      tool.count(tool.overData("age < 0"), bench.workload.options.loadRuns);
  const double fileMb = megabytes(database);
  table.rows.push_back({"zqr load, ms", formatFigure(loadMs)});
  table.rows.push_back(
      {"zqr query --data, nothing selected, ms",
       formatFigure(memoryLoad ? std::optional<double>(memoryLoad->first) : std::nullopt)});
  table.rows.push_back({"database file, MB", formatFigure(fileMb)});
  bench.report.result(
      ResultLine("database")
          .add("load_ms", loadMs)
          .add("data_load_ms", memoryLoad ? std::optional<double>(memoryLoad->first) : std::nullopt)
          .add("file_mb", fileMb)
          .add("file/jsonl", fileMb / jsonMb));

  Engine* native = bench.engine("native");
  auto compare = [&](const Predicate& predicate, const std::string& kind, bool overData) {
    std::vector<std::pair<std::string, uint64_t>> counts;
    if (native != nullptr)
      if (std::optional<Count> c = native->count(predicate, 1))
        counts.emplace_back("native", c->rows);
    auto db = tool.count({"--db", database, "--format", "count", "query", predicate.zqr},
                         bench.workload.options.runs);
    std::optional<std::pair<double, uint64_t>> data;
    if (overData) data = tool.count(tool.overData(predicate.zqr), 1);
    if (db) counts.emplace_back("tool --db", db->second);
    if (data) counts.emplace_back("tool --data", data->second);
    bench.report.checkCounts(predicate.id + " " + kind, counts);
    const std::optional<double> dbMs = db ? std::optional<double>(db->first) : std::nullopt;
    const std::optional<double> dataMs = data ? std::optional<double>(data->first) : std::nullopt;
    table.rows.push_back({predicate.id + " zqr query --db, ms", formatFigure(dbMs)});
    if (overData)
      table.rows.push_back({predicate.id + " zqr query --data, ms", formatFigure(dataMs)});
    ResultLine line(predicate.id + " " + kind);
    line.add("db_ms", dbMs);
    if (overData) line.add("data_ms", dataMs).add("data/db", ratio(dataMs, dbMs));
    bench.report.result(line);
  };
  for (const char* id : {"P1", "P2"})
    if (const Predicate* p = findPredicate(bench.predicates, id)) compare(*p, "database", true);
  if (!tool.run({"index", database, "score"})) return;
  compare(scoreAbove("P5@0.1", "99.9"), "database_index", false);
}

}  // namespace bench

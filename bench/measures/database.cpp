// Memory and the database file, through the zqr program as a user runs it:
// the resident memory of a query over the JSON lines file, then (once the
// tool has its database commands) `zqr load` into a database, the file's
// size, and `zqr query --db` against `zqr query --data` end to end, process
// start included, for full scans and for an index-served query.
#include "zkernel/database.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "measures/measure.h"
#include "process.h"
#include "zkernel/store.h"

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

// Whether the tool has the command: its help names its usage.
bool hasCommand(const ProcessResult& help, const std::string& name) {
  return help.exitStatus == 0 && help.out.find("Usage: zqr " + name) != std::string::npos;
}

struct LoadPair {
  std::optional<double> database, memory;  // ms
};

class ToolRuns {
 public:
  explicit ToolRuns(Bench& bench) : bench_(bench) {}

  // One run of the tool with these arguments; nullopt (and an error in the
  // report) when it fails.
  std::optional<ProcessResult> run(const std::vector<std::string>& arguments,
                                   bool measurePeak = false) {
    std::vector<std::string> argv = {bench_.workload.options.tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProcessResult result = runProcess(argv, bench_.workload.files.folder, measurePeak);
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

  // `zqr load` into a new database against loading the same file into
  // memory (a query with --no-stream that selects nothing: with the types
  // known the tool would otherwise stream the file batch by batch, which
  // keeps no store), on `threads` threads, the two taken in turns so that
  // both see the same states of the machine; the best of each.
  LoadPair loads(const std::string& database, unsigned threads) {
    const DataFiles& files = bench_.workload.files;
    std::vector<std::string> load = {"load", database, files.jsonLines, "--schema", files.schema};
    std::vector<std::string> inMemory = overData("age < 0");
    inMemory.insert(inMemory.begin(), "--no-stream");
    if (threads > 1)
      for (std::vector<std::string>* command : {&load, &inMemory})
        command->insert(command->begin() + 1, {"--threads", std::to_string(threads)});
    LoadPair best;
    const auto keep = [](std::optional<double>& into, double ms) {
      if (!into || ms < *into) into = ms;
    };
    for (unsigned i = 0; i < bench_.workload.options.loadRuns; ++i) {
      std::filesystem::remove_all(database);
      std::filesystem::remove(database + "-lock");
      std::optional<ProcessResult> loaded = run(load);
      std::optional<ProcessResult> answered = run(inMemory);
      if (!loaded || !answered) return {};
      keep(best.database, loaded->seconds * 1000);
      keep(best.memory, answered->seconds * 1000);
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

const std::vector<std::string> peerEngines = {"zqr", "zqr_object", "native"};

std::vector<Predicate> headlines(const std::vector<Predicate>& all) {
  std::vector<Predicate> chosen;
  for (const Predicate& p : all)
    if (p.id == p.family) chosen.push_back(p);
  return chosen;
}

// The class the tool loaded the rows into: the one with an age attribute.
uint32_t rowClass() {
  zk::Store& store = zk::Store::instance();
  for (uint32_t type = 1; store.hasClass(type); ++type)
    if (store.slot(type, "age") && store.objectCount(type) > 0) return type;
  return 0;
}

// Runs this program over the database and hands its figures to the report:
// the same predicates in memory (measured here and now) and over the file.
void evaluateOverDatabase(Bench& bench, const std::string& database) {
  const Options& options = bench.workload.options;
  ProcessResult peer =
      runProcess({"/proc/self/exe", "--database-peer", database, "--rows",
                  std::to_string(options.rows), "--seed", std::to_string(options.seed), "--runs",
                  std::to_string(options.runs), "--rounds", std::to_string(2 * options.rounds)},
                 bench.workload.files.folder);
  if (!peer.started || peer.exitStatus != 0) {
    bench.report.error("the bench over the database failed: " + peer.err);
    return;
  }
  std::istringstream lines(peer.out);
  std::string kind, id, label;
  double seconds = 0;
  uint64_t rows = 0;
  std::map<std::pair<std::string, std::string>, std::pair<double, uint64_t>> figures;
  while (lines >> kind >> id >> label >> seconds >> rows)
    if (kind == "count") figures[{id, label}] = {seconds, rows};
  Table& table = bench.report.table("Over the database file, ns per object, 1 thread",
                                    {"id", "zqr", "zqr in memory", "zqr_object", "native"});
  std::vector<std::string> labels = peerEngines;
  labels.push_back("zqr_memory");
  for (const Predicate& predicate : headlines(bench.predicates)) {
    std::vector<std::pair<std::string, uint64_t>> counts;
    std::vector<std::optional<double>> ns;
    for (const std::string& label : labels) {
      const auto found = figures.find({predicate.id, label});
      ns.push_back(found == figures.end() ? std::nullopt
                                          : std::optional(bench.perRow(found->second.first)));
      if (found != figures.end())
        counts.emplace_back(label == "zqr_memory" ? "zqr in memory" : label + " over the file",
                            found->second.second);
    }
    if (counts.size() < labels.size())
      bench.report.error("the bench over the database gave no figures for " + predicate.id);
    bench.report.checkCounts(predicate.id + " database_eval", counts);
    table.rows.push_back({predicate.id, formatFigure(ns[0]), formatFigure(ns[3]),
                          formatFigure(ns[1]), formatFigure(ns[2])});
    bench.report.result(ResultLine(predicate.id + " database_eval")
                            .add("zqr", ns[0])
                            .add("zqr_object", ns[1])
                            .add("native", ns[2])
                            .add("zqr_memory", ns[3])
                            .add("zqr/zqr_memory", ratio(ns[0], ns[3])));
  }
}

}  // namespace

// The figures over the file and over memory come from this one process,
// taken in turns (every engine over the file, then zqr over the same rows in
// memory, round after round, the best of all counting): a process here runs
// fast or slow as a whole, and its state can change within a run, so figures
// from two processes, or from one block of runs after another, would compare
// the machine's states rather than the file with memory.  It takes twice the
// evaluation's rounds: P1 and P5 take a third of a millisecond a run, and
// the best of fewer runs still moved by a quarter between processes.
int runDatabasePeer(const Options& options) {
  std::string message;
  std::unique_ptr<zk::Database> database =
      zk::Database::open(options.databasePeer, zk::DatabaseMode::readOnly, message);
  if (database == nullptr || !database->attach(message)) {
    std::fprintf(stderr, "zqr_bench: %s\n", message.c_str());
    return 2;
  }
  StoredRows stored;
  stored.typeNumber = rowClass();
  if (stored.typeNumber == 0) {
    std::fprintf(stderr, "zqr_bench: %s holds no rows of the bench\n",
                 options.databasePeer.c_str());
    return 2;
  }
  stored.objects = zk::Store::instance().objectsOf(stored.typeNumber);
  // The same rows in memory, as the bench's own process holds them.
  const Rows rows = generateRows(options.rows, options.seed);
  const StoredRows inMemory = storeRows(rows);
  const Rows noRows;
  const DataFiles files;
  const Workload overFile{options, noRows, stored, files};
  const Workload overMemory{options, rows, inMemory, files};
  struct Peer {
    std::string label;
    std::unique_ptr<Engine> engine;
  };
  std::vector<Peer> peers;
  for (const std::string& name : peerEngines) peers.push_back({name, makeEngine(name, overFile)});
  peers.push_back({"zqr_memory", makeEngine("zqr", overMemory)});
  const std::vector<Predicate> predicates = headlines(evaluationPredicates());
  std::map<std::pair<std::string, std::string>, Count> best;
  for (unsigned round = 0; round < options.rounds; ++round)
    for (const Predicate& predicate : predicates)
      for (Peer& peer : peers) {
        std::optional<Count> count = peer.engine->count(predicate, 1);
        if (!count) return 1;
        auto [at, fresh] = best.try_emplace({predicate.id, peer.label}, *count);
        if (!fresh && count->seconds < at->second.seconds) at->second = *count;
      }
  for (const auto& [key, count] : best)
    std::printf("count %s %s %.9f %llu\n", key.first.c_str(), key.second.c_str(), count.seconds,
                static_cast<unsigned long long>(count.rows));
  return 0;
}

void measureDatabase(Bench& bench) {
  if (bench.engine("tool") == nullptr) return;
  ToolRuns tool(bench);
  const DataFiles& files = bench.workload.files;
  const double jsonMb = megabytes(files.jsonLines);
  Table& table = bench.report.table("Memory and the database file", {"figure", "value"});

  // As a user runs it (with the types known the query streams), and loading
  // every record first as a query without a schema does.
  std::optional<ProcessResult> inMemory = tool.run(tool.overData("age >= 18"), true);
  if (!inMemory) return;
  std::vector<std::string> loadedFirst = tool.overData("age >= 18");
  loadedFirst.insert(loadedFirst.begin(), "--no-stream");
  std::optional<ProcessResult> loaded = tool.run(loadedFirst, true);
  if (!loaded) return;
  table.rows.push_back({"JSON lines file, MB", formatFigure(jsonMb)});
  table.rows.push_back({"tool's peak memory over it, MB", formatFigure(inMemory->peakMegabytes)});
  table.rows.push_back(
      {"the same, all records loaded first, MB", formatFigure(loaded->peakMegabytes)});
  const double storeMb =
      static_cast<double>(zk::Store::instance().storageBytes(bench.workload.stored.typeNumber)) /
      1e6;
  table.rows.push_back({"the kernel's store of the rows, MB", formatFigure(storeMb)});
  bench.report.result(ResultLine("memory")
                          .add("jsonl_mb", jsonMb)
                          .add("store_mb", storeMb)
                          .add("store/jsonl", storeMb / jsonMb)
                          .add("tool_rss_mb", inMemory->peakMegabytes)
                          .add("tool_rss/jsonl", inMemory->peakMegabytes / jsonMb)
                          .add("tool_rss_loaded_mb", loaded->peakMegabytes)
                          .add("tool_rss_loaded/jsonl", loaded->peakMegabytes / jsonMb));

  if (!hasCommand(runProcess({bench.workload.options.tool, "load", "--help"}, files.folder),
                  "load")) {
    bench.report.note("the tool has no `zqr load` yet: the database figures are left out");
    return;
  }
  const std::string database = files.folder + "/rows.zqrdb";
  // The last load of the pair on one thread leaves the file the later
  // figures read.
  const unsigned cores = bench.workload.options.cores;
  const LoadPair allCores = tool.loads(database, cores);
  const LoadPair oneThread = tool.loads(database, 1);
  if (!oneThread.database || !oneThread.memory) return;
  const double fileMb = megabytes(database);
  const std::string all = " --threads " + std::to_string(cores);
  table.rows.push_back({"zqr load, ms", formatFigure(oneThread.database)});
  table.rows.push_back(
      {"zqr query --data --no-stream, nothing selected, ms", formatFigure(oneThread.memory)});
  table.rows.push_back({"zqr load" + all + ", ms", formatFigure(allCores.database)});
  table.rows.push_back({"zqr query --data --no-stream" + all + ", nothing selected, ms",
                        formatFigure(allCores.memory)});
  table.rows.push_back({"database file, MB", formatFigure(fileMb)});
  bench.report.result(ResultLine("database")
                          .add("load_ms", oneThread.database)
                          .add("data_load_ms", oneThread.memory)
                          .add("load_threads_ms", allCores.database)
                          .add("data_load_threads_ms", allCores.memory)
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
  // Before the index: P5 would be served by it.
  evaluateOverDatabase(bench, database);
  if (!tool.run({"index", database, "score"})) return;
  compare(scoreAbove("P5@0.1", "99.9"), "database_index", false);
}

}  // namespace bench

// zqr_bench: generates the rows, hands them to every engine, runs the
// measures and prints their tables and RESULT lines.  Exits 1 when two
// engines found different counts for the same figure, 2 when it could not
// run at all.
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "dataset.h"
#include "engine.h"
#include "measures/measure.h"
#include "options.h"
#include "report.h"
#include "zkernel/plugin.h"

namespace bench {
namespace {

struct MeasureEntry {
  const char* name;
  void (*run)(Bench&);
};

// In this order: the index measure adds indexes, so it follows every
// measure of full scans.
// database before index: its in-memory figures are full scans, and the
// index measure leaves its indexes in the store (P5 over memory would be
// index-served beside a scan of the file).
constexpr MeasureEntry measures[] = {{"eval", measureEvaluation}, {"parse", measureParse},
                                     {"threads", measureThreads}, {"database", measureDatabase},
                                     {"index", measureIndex},     {"load", measureLoad}};

bool wanted(const std::vector<std::string>& names, const std::string& name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

std::string makeWorkDir(const Options& options) {
  if (!options.workDir.empty()) {
    std::filesystem::create_directories(options.workDir);
    return options.workDir;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "zqr-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

void printMachine(const Options& options) {
  utsname system{};
  uname(&system);
  std::printf(
      "zqr_bench: %zu rows (seed %llu), best of %u runs (%u for loads), %u cores, %s %s, %s\n\n",
      options.rows, options.seed, options.runs, options.loadRuns, options.cores, system.sysname,
      system.machine,
#ifdef __clang__
      "clang " __clang_version__
#else
      "g++ " __VERSION__
#endif
  );
}

// A profile of one predicate should see that predicate's work alone.
std::vector<Predicate> chosenPredicates(const Options& options) {
  std::vector<Predicate> all = evaluationPredicates();
  if (options.families.empty()) return all;
  std::vector<Predicate> chosen;
  for (Predicate& predicate : all)
    if (std::find(options.families.begin(), options.families.end(), predicate.family) !=
        options.families.end())
      chosen.push_back(std::move(predicate));
  if (chosen.empty()) throw std::runtime_error("--predicate names no predicate of the bench");
  return chosen;
}

int run(const Options& options) {
  if (zk::installedQueryPlugin() == nullptr) {
    std::fprintf(stderr, "zqr_bench: libzqr did not install its plug-in\n");
    return 2;
  }
  printMachine(options);
  const std::string folder = makeWorkDir(options);
  const Rows rows = generateRows(options.rows, options.seed);
  const DataFiles files = writeDataFiles(rows, folder);
  const StoredRows stored = storeRows(rows);
  const Workload workload{options, rows, stored, files};

  Report report;
  std::vector<std::unique_ptr<Engine>> engines = makeEngines(workload);
  Bench bench{workload, {}, chosenPredicates(options), report};
  for (const std::unique_ptr<Engine>& engine : engines) {
    const std::string why = engine->unavailable();
    if (std::find(options.skip.begin(), options.skip.end(), engine->name()) != options.skip.end())
      report.note(engine->name() + " skipped (--skip)");
    else if (!why.empty())
      report.note(engine->name() + " skipped: " + why);
    else
      bench.engines.push_back(engine.get());
  }
#ifndef ZQR_BENCH_MUPARSER
  report.note("muparser skipped: the bench was built without libmuparser-dev");
#endif
  std::fprintf(stderr, "zqr_bench: loading the engines\n");
  for (Engine* engine : bench.engines) engine->begin(bench.predicates);
  for (const MeasureEntry& measure : measures) {
    if (!wanted(options.measures, measure.name)) continue;
    // The tables come at the end; this shows a long run is moving.
    std::fprintf(stderr, "zqr_bench: %s\n", measure.name);
    measure.run(bench);
  }

  report.print(stdout);
  if (!options.keepFiles && options.workDir.empty()) std::filesystem::remove_all(folder);
  return report.succeeded() ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const bench::Options options = bench::parseOptions(argc, argv);
  try {
    if (!options.databasePeer.empty()) return bench::runDatabasePeer(options);
    return bench::run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zqr_bench: %s\n", error.what());
    return 2;
  }
}

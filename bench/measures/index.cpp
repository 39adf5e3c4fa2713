// An index-served query against the full scan of the same predicate: in the
// kernel's query path, in the tool (--index) and in SQLite (CREATE INDEX),
// and the kernel's selection of the candidates on its own.  The indexes stay,
// so this measure runs after every measure of full scans.
#include <algorithm>
#include <cstdio>

#include "measures/measure.h"
#include "timing.h"
#include "zkernel/plugin.h"
#include "zkernel/query.h"
#include "zkernel/store.h"

namespace bench {
namespace {

const std::vector<std::string> indexedEngines = {"zqr", "tool", "sqlite"};

struct Selection {
  bool served = false;
  size_t candidates = 0;
  double seconds = 0;
};

// The kernel's Store::selectCandidates for the predicate's lookup key, as the
// query path calls it.
Selection selectCandidates(const Bench& bench, const Predicate& predicate) {
  Selection selection;
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(
      zk::installedQueryPlugin()->createObjectQualifier(bench.workload.stored.typeNumber,
                                                        predicate.zqr.c_str()));
  qualifier->prepare();
  if (!qualifier->isPrepared() || !qualifier->buildLookupKey(zpiHandle<zzObj>())) return selection;
  const zzLookupKey* key = qualifier->getLookupKey();
  if (key == nullptr) return selection;
  std::vector<zpiHandle<zzObj>> candidates;
  selection.seconds = bestOf(bench.workload.options.runs, [&] {
    candidates.clear();
    selection.served = zk::Store::instance().selectCandidates(*key, candidates);
  });
  selection.candidates = candidates.size();
  return selection;
}

// Wants the count alone, as the zqr engine's sink does.
class CountingSink final : public zk::QuerySink {
 public:
  void qualifying(const zpiHandle<zzObj>*, size_t) override {}
  bool countsOnly() const override { return true; }
};

// The query path's qualification alone (QueryStats::qualifySeconds, without
// the parse and the index's selection), ns per candidate, in the given form.
std::optional<double> qualifyPerCandidate(const Bench& bench, const Predicate& predicate,
                                          zk::Evaluation evaluation) {
  zk::QueryOptions options;
  options.evaluation = evaluation;
  double best = 0;
  size_t candidates = 0;
  // A query of a few thousand candidates lasts tens of microseconds, where
  // one preemption weighs as much: many more runs than the scans take.
  const unsigned runs = std::max(50U, bench.workload.options.runs);
  for (unsigned run = 0; run < runs; ++run) {
    CountingSink sink;
    const zk::QueryStats stats =
        zk::runQuery(bench.workload.stored.typeNumber, predicate.zqr.c_str(), options, sink);
    if (!stats.accepted() || !stats.indexUsed || stats.candidates == 0) return std::nullopt;
    if (run == 0 || stats.qualifySeconds < best) best = stats.qualifySeconds;
    candidates = stats.candidates;
  }
  return best * 1e9 / static_cast<double>(candidates);
}

// The index-served query's phases, microseconds, each the best of many runs
// of the whole query: preparing the qualifier, the lookup key with the
// index's selection, and the qualification of the candidates.
struct Phases {
  double prepare = 0, key = 0, qualify = 0;
};

std::optional<Phases> indexPhases(const Bench& bench, const Predicate& predicate) {
  const unsigned runs = std::max(200U, bench.workload.options.runs);
  Phases best;
  for (unsigned run = 0; run < runs; ++run) {
    CountingSink sink;
    const zk::QueryStats stats =
        zk::runQuery(bench.workload.stored.typeNumber, predicate.zqr.c_str(), {}, sink);
    if (!stats.accepted() || !stats.indexUsed) return std::nullopt;
    if (run == 0 || stats.prepareSeconds < best.prepare) best.prepare = stats.prepareSeconds;
    if (run == 0 || stats.keySeconds < best.key) best.key = stats.keySeconds;
    if (run == 0 || stats.qualifySeconds < best.qualify) best.qualify = stats.qualifySeconds;
  }
  best.prepare *= 1e6;
  best.key *= 1e6;
  best.qualify *= 1e6;
  return best;
}

}  // namespace

void measureIndex(Bench& bench) {
  const std::vector<Predicate> predicates = {scoreAbove("P5@0.1", "99.9"),
                                             scoreAbove("P5@1", "99")};
  std::vector<Engine*> engines;
  for (const std::string& name : indexedEngines)
    if (Engine* e = bench.engine(name)) engines.push_back(e);
  Engine* native = bench.engine("native");

  // [predicate][engine]: ns per object of the class, before and after the index.
  std::vector<std::vector<std::optional<double>>> scan(predicates.size()),
      indexed(predicates.size());
  auto measureAll = [&](std::vector<std::vector<std::optional<double>>>& into, const char* phase) {
    for (size_t p = 0; p < predicates.size(); ++p) {
      std::vector<std::pair<std::string, uint64_t>> counts;
      if (native != nullptr)
        if (std::optional<Count> c = native->count(predicates[p], 1))
          counts.emplace_back("native", c->rows);
      for (Engine* engine : engines) {
        std::optional<Count> c = engine->count(predicates[p], 1);
        into[p].push_back(c ? std::optional<double>(bench.perRow(c->seconds)) : std::nullopt);
        if (c)
          counts.emplace_back(engine->name(), c->rows);
        else
          bench.report.error(engine->name() + " could not run " + predicates[p].id + " " + phase);
      }
      bench.report.checkCounts(predicates[p].id + " " + phase, counts);
    }
  };
  measureAll(scan, "scan");
  for (Engine* engine : engines)
    if (!engine->addIndex("score")) bench.report.error(engine->name() + " could not index score");
  measureAll(indexed, "index");

  Table& table =
      bench.report.table("Index on score against the full scan, ns per object of the class",
                         {"id", "candidates", "select ms", "zqr", "zqr scan", "speedup", "tool",
                          "tool scan", "speedup", "sqlite", "sqlite scan", "speedup"});
  for (size_t p = 0; p < predicates.size(); ++p) {
    const Selection selection = selectCandidates(bench, predicates[p]);
    if (!selection.served)
      bench.report.error("the kernel's index did not serve " + predicates[p].zqr);
    auto figure = [&](const std::string& name, bool afterIndex) -> std::optional<double> {
      for (size_t e = 0; e < engines.size(); ++e)
        if (engines[e]->name() == name) return afterIndex ? indexed[p][e] : scan[p][e];
      return std::nullopt;
    };
    const std::optional<double> selectMs =
        selection.served ? std::optional<double>(selection.seconds * 1000) : std::nullopt;
    std::vector<std::string> row = {predicates[p].id, std::to_string(selection.candidates),
                                    formatFigure(selectMs)};
    for (const std::string& name : indexedEngines) {
      row.push_back(formatFigure(figure(name, true)));
      row.push_back(formatFigure(figure(name, false)));
      row.push_back(formatFigure(ratio(figure(name, false), figure(name, true))));
    }
    table.rows.push_back(row);
    const std::string& id = predicates[p].id;
    bench.report.result(ResultLine(id + " index")
                            .add("zqr", figure("zqr", true))
                            .add("scan", figure("zqr", false))
                            .add("speedup", ratio(figure("zqr", false), figure("zqr", true))));
    // What each candidate costs in the index-served query, selection
    // included: the figure to hold against qualifies per object.
    std::optional<double> perCandidate;
    if (figure("zqr", true) && selection.candidates > 0)
      perCandidate = *figure("zqr", true) * static_cast<double>(bench.rows()) /
                     static_cast<double>(selection.candidates);
    bench.report.result(
        ResultLine(id + " index_more")
            .add("zqr_per_candidate", perCandidate)
            .add("tool", figure("tool", true))
            .add("tool_scan", figure("tool", false))
            .add("tool_speedup", ratio(figure("tool", false), figure("tool", true)))
            .add("sqlite", figure("sqlite", true))
            .add("sqlite_scan", figure("sqlite", false))
            .add("sqlite_speedup", ratio(figure("sqlite", false), figure("sqlite", true))));
    bench.report.result(ResultLine(id + " select")
                            .add("candidates", std::to_string(selection.candidates))
                            .add("ms", selectMs));
  }

  for (const Predicate& predicate : predicates) {
    const std::optional<Phases> phases = indexPhases(bench, predicate);
    bench.report.result(
        ResultLine(predicate.id + " index_phases")
            .add("prepare_us", phases ? std::optional(phases->prepare) : std::nullopt)
            .add("key_us", phases ? std::optional(phases->key) : std::nullopt)
            .add("qualify_us", phases ? std::optional(phases->qualify) : std::nullopt));
  }
  // Index candidates are scattered, so batches gather their cells from their
  // chunks (ztiQuery::gatherCells): what that costs per candidate beside
  // qualifies per object, through the same path and the same candidates.
  Table& perCandidate =
      bench.report.table("Index candidates, qualification alone, ns per candidate",
                         {"id", "batches", "object by object", "batches/object by object"});
  for (const Predicate& predicate : predicates) {
    const std::optional<double> batched =
        qualifyPerCandidate(bench, predicate, zk::Evaluation::batch);
    const std::optional<double> each =
        qualifyPerCandidate(bench, predicate, zk::Evaluation::objectAtATime);
    perCandidate.rows.push_back({predicate.id, formatFigure(batched), formatFigure(each),
                                 formatFigure(ratio(batched, each))});
    bench.report.result(ResultLine(predicate.id + " index_qualify")
                            .add("batch_ns_per_candidate", batched)
                            .add("object_ns_per_candidate", each));
  }
}

}  // namespace bench

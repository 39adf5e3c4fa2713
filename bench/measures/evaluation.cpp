// Evaluation over all rows on one thread, every engine on every predicate it
// can run (DuckDB on all threads too), and the counts checked against each
// other.
#include <algorithm>
#include <cstdio>

#include "measures/measure.h"

namespace bench {
namespace {

// The columns of the table, in order; `duckdb_threads` is DuckDB on all cores.
// An engine not named here gets a column after these, and its figure goes on
// the eval_more line, so the eval form stays as it is.
const std::vector<std::string> engineColumns = {"zqr",      "zqr_object", "tool",
                                                "sqlite",   "duckdb",     "duckdb_threads",
                                                "muparser", "native",     "native_array"};

std::vector<std::string> columnsOf(const Bench& bench) {
  std::vector<std::string> columns = engineColumns;
  for (const Engine* engine : bench.engines)
    if (std::find(columns.begin(), columns.end(), engine->name()) == columns.end())
      columns.push_back(engine->name());
  return columns;
}

struct Figures {
  std::vector<std::pair<std::string, uint64_t>> counts;
  std::vector<std::pair<std::string, double>> ns;
  std::optional<double> of(const std::string& name) const {
    for (const auto& [engine, value] : ns)
      if (engine == name) return value;
    return std::nullopt;
  }
};

Figures measurePredicate(Bench& bench, const Predicate& predicate) {
  Figures figures;
  auto record = [&](const std::string& column, Engine& engine, unsigned threads) {
    std::optional<Count> count = engine.count(predicate, threads);
    if (!count) {
      bench.report.error(column + " could not run " + predicate.id);
      return;
    }
    figures.counts.emplace_back(column, count->rows);
    figures.ns.emplace_back(column, bench.perRow(count->seconds));
  };
  for (Engine* engine : bench.engines) {
    if (!engine->supports(predicate)) continue;
    record(engine->name(), *engine, 1);
    if (engine->name() == "duckdb" && bench.workload.options.cores > 1)
      record("duckdb_threads", *engine, bench.workload.options.cores);
  }
  return figures;
}

}  // namespace

void measureEvaluation(Bench& bench) {
  Table& predicates = bench.report.table(
      "Predicates (the share of the generated rows each selects)", {"id", "selected", "zqr"});
  const std::vector<std::string> engines = columnsOf(bench);
  std::vector<std::string> columns = {"ns per object, 1 thread", "selected"};
  for (const std::string& c : engines)
    columns.push_back(
        c == "duckdb_threads" ? "duckdb x" + std::to_string(bench.workload.options.cores) : c);
  columns.push_back("zqr/native");
  Table& table = bench.report.table("Evaluation", columns);

  for (const Predicate& predicate : bench.predicates) {
    const Figures f = measurePredicate(bench, predicate);
    bench.report.checkCounts(predicate.id + " eval", f.counts);
    const uint64_t selected = f.counts.empty() ? 0 : f.counts.front().second;
    const double share = 100.0 * static_cast<double>(selected) / static_cast<double>(bench.rows());
    const std::string selectedText = formatFigure(share) + " %";
    predicates.rows.push_back({predicate.id, selectedText, predicate.zqr});

    std::vector<std::string> row = {predicate.id, selectedText};
    for (const std::string& c : engines) row.push_back(formatFigure(f.of(c)));
    row.push_back(formatFigure(ratio(f.of("zqr"), f.of("native"))));
    table.rows.push_back(row);

    bench.report.result(ResultLine(predicate.id + " eval")
                            .add("zqr", f.of("zqr"))
                            .add("zqr_object", f.of("zqr_object"))
                            .add("sqlite", f.of("sqlite"))
                            .add("duckdb", f.of("duckdb"))
                            .add("native", f.of("native"))
                            .add("zqr/sqlite", ratio(f.of("zqr"), f.of("sqlite")))
                            .add("zqr/duckdb", ratio(f.of("zqr"), f.of("duckdb")))
                            .add("zqr/native", ratio(f.of("zqr"), f.of("native")))
                            .add("zqr_object/sqlite", ratio(f.of("zqr_object"), f.of("sqlite"))));
    ResultLine more(predicate.id + " eval_more");
    more.add("tool", f.of("tool"))
        .add("muparser", f.of("muparser"))
        .add("duckdb_threads", f.of("duckdb_threads"))
        .add("native_array", f.of("native_array"));
    for (size_t c = engineColumns.size(); c < engines.size(); ++c)
      more.add(engines[c], f.of(engines[c]));
    more.add("tool/zqr_object", ratio(f.of("tool"), f.of("zqr_object")))
        .add("native/native_array", ratio(f.of("native"), f.of("native_array")))
        .add("native_columns/native_array", ratio(f.of("native_columns"), f.of("native_array")))
        .add("selected_percent", share);
    bench.report.result(more);
  }
}

}  // namespace bench

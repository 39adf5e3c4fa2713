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

// One engine on one predicate: its column, thread count and best round.
struct Turn {
  std::string column;
  Engine* engine = nullptr;
  unsigned threads = 1;
  std::optional<Count> best;
  bool failed = false;
};

std::vector<Turn> turnsOf(const Bench& bench, const Predicate& predicate) {
  std::vector<Turn> turns;
  for (Engine* engine : bench.engines) {
    if (!engine->supports(predicate)) continue;
    turns.push_back({engine->name(), engine, 1, std::nullopt, false});
    if (engine->name() == "duckdb" && bench.workload.options.cores > 1)
      turns.push_back(
          {"duckdb_threads", engine, bench.workload.options.cores, std::nullopt, false});
  }
  return turns;
}

// One round of a predicate: each engine takes the best of its runs in turn,
// starting `shift` engines further on, so that no engine always comes first.
void takeTurns(Bench& bench, const Predicate& predicate, std::vector<Turn>& turns, size_t shift,
               unsigned round) {
  for (size_t i = 0; i < turns.size(); ++i) {
    Turn& turn = turns[(i + shift) % turns.size()];
    if (turn.failed) continue;
    std::optional<Count> count = turn.engine->count(predicate, turn.threads);
    if (!count) {
      bench.report.error(turn.column + " could not run " + predicate.id);
      turn.failed = true;
    } else if (turn.best && turn.best->rows != count->rows) {
      bench.report.error(turn.column + " counted " + predicate.id + " differently in round " +
                         std::to_string(round + 1));
      turn.failed = true;
    } else if (!turn.best || count->seconds < turn.best->seconds) {
      turn.best = count;
    }
  }
}

Figures figuresOf(const Bench& bench, const std::vector<Turn>& turns) {
  Figures figures;
  for (const Turn& turn : turns) {
    if (turn.failed || !turn.best) continue;
    figures.counts.emplace_back(turn.column, turn.best->rows);
    figures.ns.emplace_back(turn.column, bench.perRow(turn.best->seconds));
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

  // Rounds over all the predicates, each engine's figure its best round: a
  // process here runs in a faster or a slower state at random, which may
  // change while it runs, and DuckDB and the tool run in processes of their
  // own.  Spread over the whole measure, every engine, in this process or
  // another, has the same chances, and neighbours' load hits all alike.
  std::vector<std::vector<Turn>> turns;
  for (const Predicate& predicate : bench.predicates) turns.push_back(turnsOf(bench, predicate));
  for (unsigned round = 0; round < bench.workload.options.rounds; ++round)
    for (size_t p = 0; p < bench.predicates.size(); ++p)
      takeTurns(bench, bench.predicates[p], turns[p], round + p, round);

  for (size_t p = 0; p < bench.predicates.size(); ++p) {
    const Predicate& predicate = bench.predicates[p];
    const Figures f = figuresOf(bench, turns[p]);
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

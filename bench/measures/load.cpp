// Loading the same rows from JSON lines and from CSV: the zqr tool (its
// --stats load time) against DuckDB's read_json and read_csv into a table,
// on one thread and on all cores.
#include "measures/measure.h"

namespace bench {

// A missing engine or a failed load leaves an empty figure in its cell, so one engine can still
// fill its part of each row.
void measureLoad(Bench& bench) {
  Engine* tool = bench.engine("tool");
  Engine* duckdb = bench.engine("duckdb");
  // With neither engine there is nothing to time, and returning here keeps an empty table out of
  // the report.
  if (tool == nullptr && duckdb == nullptr) return;
  const unsigned cores = bench.workload.options.cores;
  const std::string all = " x" + std::to_string(cores);
  Table& table = bench.report.table("Load, ms", {"file", "zqr", "duckdb", "zqr" + all,
                                                 "duckdb" + all, "zqr/duckdb", "zqr/duckdb" + all});
  // An absent engine yields no figure silently, while a load that fails is also reported as an
  // error.
  auto milliseconds = [&](Engine* engine, FileFormat format,
                          unsigned threads) -> std::optional<double> {
    if (engine == nullptr) return std::nullopt;
    std::optional<double> seconds = engine->load(format, threads);
    if (!seconds) {
      bench.report.error(engine->name() + " could not load " + formatName(format));
      return std::nullopt;
    }
    return *seconds * 1000;
  };
  for (FileFormat format : {FileFormat::jsonLines, FileFormat::csv}) {
    const std::optional<double> z = milliseconds(tool, format, 1),
                                d = milliseconds(duckdb, format, 1);
    // On a single core this repeats the one-thread load, so both pairs of columns then measure the
    // same thing.
    const std::optional<double> zt = milliseconds(tool, format, cores),
                                dt = milliseconds(duckdb, format, cores);
    // The ratios put zqr first: 300 ms against 600 ms gives 0.5, so below 1 zqr loaded faster.
    table.rows.push_back({formatName(format), formatFigure(z), formatFigure(d), formatFigure(zt),
                          formatFigure(dt), formatFigure(ratio(z, d)),
                          formatFigure(ratio(zt, dt))});
    bench.report.result(ResultLine(std::string("load ") + formatName(format))
                            .add("zqr", z)
                            .add("duckdb", d)
                            .add("zqr_threads", zt)
                            .add("duckdb_threads", dt));
  }
}

}  // namespace bench

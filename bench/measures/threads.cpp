// Thread scaling of the kernel's query path against the native function's
// own, on the predicates whose scaling matters most: the cheapest (P1), the
// and-chain with arithmetic (P2) and the regular expression (P4).  The
// native function over plain arrays shows what the machine itself scales to.
#include "measures/measure.h"

namespace bench {

void measureThreads(Bench& bench) {
  Engine* zqr = bench.engine("zqr");
  Engine* native = bench.engine("native");
  Engine* nativeArray = bench.engine("native_array");
  if (zqr == nullptr) return;
  Table& table = bench.report.table("Threads, ns per object (wall clock)",
                                    {"id", "threads", "zqr", "speedup", "native", "native speedup",
                                     "native_array", "native_array speedup"});
  for (const char* id : {"P1", "P2", "P4"}) {
    const Predicate* predicate = findPredicate(bench.predicates, id);
    if (predicate == nullptr) continue;
    std::optional<double> zqrOne, nativeOne, arrayOne;
    for (unsigned threads : threadCounts(bench.workload.options.cores)) {
      std::vector<std::pair<std::string, uint64_t>> counts;
      std::optional<double> z, n, a;
      auto measure = [&](Engine* engine, std::optional<double>& into) {
        if (engine == nullptr) return;
        if (std::optional<Count> c = engine->count(*predicate, threads)) {
          counts.emplace_back(engine->name(), c->rows);
          into = bench.perRow(c->seconds);
        } else {
          bench.report.error(engine->name() + " could not run " + id + " on " +
                             std::to_string(threads) + " threads");
        }
      };
      measure(zqr, z);
      measure(native, n);
      measure(nativeArray, a);
      bench.report.checkCounts(std::string(id) + " threads=" + std::to_string(threads), counts);
      if (threads == 1) {
        zqrOne = z;
        nativeOne = n;
        arrayOne = a;
      }
      const std::optional<double> speedup = ratio(zqrOne, z), nativeSpeedup = ratio(nativeOne, n),
                                  arraySpeedup = ratio(arrayOne, a);
      table.rows.push_back({id, std::to_string(threads), formatFigure(z), formatFigure(speedup),
                            formatFigure(n), formatFigure(nativeSpeedup), formatFigure(a),
                            formatFigure(arraySpeedup)});
      bench.report.result(ResultLine(std::string(id) + " threads=" + std::to_string(threads))
                              .add("zqr", z)
                              .add("speedup", speedup)
                              .add("native_speedup", nativeSpeedup));
      bench.report.result(ResultLine(std::string(id) + " threads_more=" + std::to_string(threads))
                              .add("native_array", a)
                              .add("native_array_speedup", arraySpeedup));
    }
  }
}

}  // namespace bench

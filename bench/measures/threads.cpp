// Thread scaling of the kernel's query path against the native function's
// own, on the predicates whose scaling matters most: the cheapest (P1), the
// and-chain with arithmetic (P2) and the regular expression (P4).  The
// native function over the store's columns and over plain arrays shows what
// the machine itself scales to when the work is reading memory.
//
// A speedup divides two figures, so both must be taken in the same state of
// the machine.  One thread reading P2's 24 MB runs from the last-level cache
// or from memory depending on what else the cache holds, and a process runs
// faster or slower for a while at random: figures of one thread count taken
// together, then those of the next, compared states as much as thread
// counts.  So the figures are taken in rounds: in each round every thread
// count and every engine takes its best of --runs in turn (the engine that
// goes first moves on by one each round), and a figure is the best over all
// rounds.  Every figure has then been sampled over the same span of time.
#include <map>

#include "measures/measure.h"

namespace bench {
namespace {

struct Engines {
  std::vector<Engine*> all;  // zqr first, then the natives that are here
  Engine* zqr = nullptr;
  Engine* native = nullptr;
  Engine* columns = nullptr;
  Engine* array = nullptr;
};

Engines threadEngines(const Bench& bench) {
  Engines engines;
  engines.zqr = bench.engine("zqr");
  engines.native = bench.engine("native");
  engines.columns = bench.engine("native_columns");
  engines.array = bench.engine("native_array");
  for (Engine* engine : {engines.zqr, engines.native, engines.columns, engines.array})
    if (engine != nullptr) engines.all.push_back(engine);
  return engines;
}

// The best time per object of each engine on each thread count, over the
// rounds; an engine that failed once has no figure for that count.
using Figures = std::map<std::pair<const Engine*, unsigned>, std::optional<double>>;

Figures measureInRounds(Bench& bench, const Engines& engines, const Predicate& predicate,
                        const std::vector<unsigned>& counts) {
  Figures best;
  std::map<std::pair<const Engine*, unsigned>, bool> failed;
  const unsigned rounds = std::max(1U, bench.workload.options.rounds);
  for (unsigned round = 0; round < rounds; ++round) {
    for (unsigned threads : counts) {
      std::vector<std::pair<std::string, uint64_t>> found;
      for (size_t i = 0; i < engines.all.size(); ++i) {
        Engine* engine = engines.all[(i + round) % engines.all.size()];
        const auto key = std::make_pair(engine, threads);
        if (failed[key]) continue;
        const std::optional<Count> c = engine->count(predicate, threads);
        if (!c) {
          failed[key] = true;
          best[key].reset();
          bench.report.error(engine->name() + " could not run " + predicate.family + " on " +
                             std::to_string(threads) + " threads");
          continue;
        }
        found.emplace_back(engine->name(), c->rows);
        const double perObject = bench.perRow(c->seconds);
        std::optional<double>& figure = best[key];
        if (!figure || perObject < *figure) figure = perObject;
      }
      bench.report.checkCounts(predicate.family + " threads=" + std::to_string(threads) +
                                   " round " + std::to_string(round + 1),
                               found);
    }
  }
  return best;
}

}  // namespace

void measureThreads(Bench& bench) {
  const Engines engines = threadEngines(bench);
  if (engines.zqr == nullptr) return;
  Table& table = bench.report.table(
      "Threads, ns per object (wall clock; best over interleaved rounds)",
      {"id", "threads", "zqr", "speedup", "native", "native speedup", "native_columns",
       "native_columns speedup", "native_array", "native_array speedup"});
  const std::vector<unsigned> counts = threadCounts(bench.workload.options.cores);
  for (const char* id : {"P1", "P2", "P4"}) {
    const Predicate* predicate = findPredicate(bench.predicates, id);
    if (predicate == nullptr) continue;
    const Figures best = measureInRounds(bench, engines, *predicate, counts);
    auto figure = [&](const Engine* engine, unsigned threads) -> std::optional<double> {
      const auto at = best.find({engine, threads});
      return at == best.end() ? std::nullopt : at->second;
    };
    auto speedup = [&](const Engine* engine, unsigned threads) {
      return ratio(figure(engine, 1), figure(engine, threads));
    };
    for (unsigned threads : counts) {
      const std::string subject = std::string(id) + " threads=" + std::to_string(threads);
      table.rows.push_back({id, std::to_string(threads), formatFigure(figure(engines.zqr, threads)),
                            formatFigure(speedup(engines.zqr, threads)),
                            formatFigure(figure(engines.native, threads)),
                            formatFigure(speedup(engines.native, threads)),
                            formatFigure(figure(engines.columns, threads)),
                            formatFigure(speedup(engines.columns, threads)),
                            formatFigure(figure(engines.array, threads)),
                            formatFigure(speedup(engines.array, threads))});
      bench.report.result(ResultLine(subject)
                              .add("zqr", figure(engines.zqr, threads))
                              .add("speedup", speedup(engines.zqr, threads))
                              .add("native_speedup", speedup(engines.native, threads)));
      bench.report.result(ResultLine(std::string(id) + " threads_more=" + std::to_string(threads))
                              .add("native_array", figure(engines.array, threads))
                              .add("native_array_speedup", speedup(engines.array, threads))
                              .add("native_columns", figure(engines.columns, threads))
                              .add("native_columns_speedup", speedup(engines.columns, threads)));
    }
  }
}

}  // namespace bench

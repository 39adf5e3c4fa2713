// Parsing: zqr's setup (lexer, grammar, tree, attribute resolution) against
// sqlite3_prepare_v2 of the whole count statement, for each headline
// predicate.
#include "measures/measure.h"

namespace bench {

void measureParse(Bench& bench) {
  Engine* zqr = bench.engine("zqr");
  Engine* sqlite = bench.engine("sqlite");
  if (zqr == nullptr) return;
  // Enough parses per run that the clock's resolution does not show.
  constexpr unsigned repetitions = 2000;
  Table& table = bench.report.table("Parse, ns per predicate",
                                    {"id", "zqr setup", "sqlite prepare", "zqr/sqlite"});
  for (const Predicate& predicate : bench.predicates) {
    if (predicate.id != predicate.family) continue;
    std::optional<double> z = zqr->parse(predicate, repetitions);
    std::optional<double> s =
        sqlite != nullptr ? sqlite->parse(predicate, repetitions) : std::nullopt;
    if (!z || (sqlite != nullptr && !s))
      bench.report.error("a parse of " + predicate.id + " failed");
    if (z) *z *= 1e9;
    if (s) *s *= 1e9;
    table.rows.push_back(
        {predicate.id, formatFigure(z), formatFigure(s), formatFigure(ratio(z, s))});
    bench.report.result(ResultLine(predicate.id + " parse")
                            .add("zqr", z)
                            .add("sqlite", s)
                            .add("zqr/sqlite", ratio(z, s)));
  }
}

}  // namespace bench

// A measure is one kind of figure (evaluation, parse, threads, index, load,
// database):
// a file under measures/ that asks the engines it needs by name, fills a
// table and writes RESULT lines.  main.cpp lists them in the order they run.
#pragma once

#include <string>
#include <vector>

#include "engine.h"
#include "options.h"
#include "predicates.h"
#include "report.h"

namespace bench {

struct Bench {
  const Workload& workload;
  std::vector<Engine*> engines;  // those that run here, in the table's order
  std::vector<Predicate> predicates;
  Report& report;

  // The engine of that name, or null when it is skipped or not installed.
  Engine* engine(const std::string& name) const;
  size_t rows() const { return workload.rows.size(); }
  // Nanoseconds per row of a count's time.
  double perRow(double seconds) const { return seconds * 1e9 / static_cast<double>(rows()); }
};

void measureEvaluation(Bench& bench);
void measureParse(Bench& bench);
void measureThreads(Bench& bench);
// Adds indexes to the engines: it runs after every measure of full scans.
void measureIndex(Bench& bench);
void measureLoad(Bench& bench);
void measureDatabase(Bench& bench);
// The other side of measureDatabase: this program run again over the
// database file, printing `count <id> <engine> <seconds> <rows>` lines.
int runDatabasePeer(const Options& options);

// The thread counts of the scaling figures: 1, 2, 4, 8 and all cores, as far
// as there are cores.
std::vector<unsigned> threadCounts(unsigned cores);

}  // namespace bench

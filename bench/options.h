// The benchmark's command line.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Options {
  size_t rows = 1000000;
  unsigned long long seed = 1;
  unsigned runs = 5;      // best of this many runs per figure
  unsigned rounds = 3;    // evaluation: the engines take turns this many times
  unsigned loadRuns = 3;  // loads take seconds: fewer runs
  unsigned cores = 0;     // the all-threads figure; 0: the machine's
  std::string tool;       // the zqr program
  std::string duckdbDir;  // the Node.js peer with its node_modules
  std::string workDir;    // where the data files go; a fresh temporary folder when empty
  bool keepFiles = false;
  std::vector<std::string> skip;      // engines left out
  std::vector<std::string> measures;  // empty: all
  std::vector<std::string> families;  // predicates of these families only (P1 ...); empty: all
  // Set when the bench runs itself over a database file (the store of this
  // process must have no classes when a database attaches).
  std::string databasePeer;
};

// Parses argv; exits with the usage message on a bad command line.
Options parseOptions(int argc, char** argv);

}  // namespace bench

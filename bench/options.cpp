/*
 * Turns the command line into an Options value by binding each flag to a field, so a flag that is
 * not given leaves that field's default in place. Defaults that depend on the build are set before
 * parsing, and the one that depends on the machine is filled in afterwards.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <thread>

namespace bench {

Options parseOptions(int argc, char** argv) {
  Options options;
  // Set before the parse, so that --tool and --duckdb can override these build-time paths.
  options.tool = ZQR_BENCH_TOOL;
  options.duckdbDir = ZQR_BENCH_DUCKDB_DIR;
  CLI::App app{"zqr side by side with SQLite, DuckDB, muparser and native code.", "zqr_bench"};
  app.add_option("--rows", options.rows, "generated rows (default 1000000)")
      ->check(CLI::Range(1, 100000000));
  app.add_option("--seed", options.seed, "seed of the generated rows (default 1)");
  app.add_option("--runs", options.runs, "best of N runs per figure (default 5)")
      ->check(CLI::Range(1, 100));
  app.add_option("--rounds", options.rounds,
                 "evaluation and threads: every engine's runs of a predicate (on each thread "
                 "count), taken in turns this many times, the best of all counting (default 3)")
      ->check(CLI::Range(1, 100));
  app.add_option("--load-runs", options.loadRuns, "best of N runs per load (default 3)")
      ->check(CLI::Range(1, 100));
  app.add_option("--cores", options.cores,
                 "threads of the all-threads figures (default: the machine's)");
  app.add_option("--tool", options.tool, "the zqr program (default: the one built with the bench)");
  app.add_option("--duckdb", options.duckdbDir, "the DuckDB peer's folder, with node_modules");
  app.add_option("--work-dir", options.workDir,
                 "folder for the data files (default: a temporary one)");
  app.add_flag("--keep-files", options.keepFiles, "keep the data files");
  // Repeated uses add up: --skip sqlite --skip duckdb leaves both names in the list.
  app.add_option("--skip", options.skip,
                 "leave out an engine (repeatable): zqr, zqr_object, tool, sqlite, duckdb, "
                 "muparser, native, native_columns, native_array")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option(
         "--measure", options.measures,
         "run only these measures (repeatable): eval, parse, threads, index, load, database")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--predicate", options.families,
                 "run only this predicate and its selectivity variants (repeatable): P1 ... P7")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // The empty group name hides this option from the help text.
  app.add_option("--database-peer", options.databasePeer,
                 "(internal) count the predicates over this database file's objects")
      ->group("");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports a help request as a ParseError too; app.exit prints the message and returns 0
    // for help, and every other code becomes 2.
    std::exit(app.exit(error) == 0 ? 0 : 2);
  }
  // Zero stands for "not given"; hardware_concurrency may itself return 0 when the count is
  // unknown, hence the floor of one thread.
  if (options.cores == 0) options.cores = std::max(1U, std::thread::hardware_concurrency());
  return options;
}

}  // namespace bench

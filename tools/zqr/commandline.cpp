/*
 * Turns the command line into an Options object, or into an exit status when the program should
 * stop. The options are declared on the main parser, and each subcommand passes what it does not
 * know up to it, so options may stand on either side of the command. After parsing, leftover
 * arguments are reported first, then the chosen command is recorded, and last a missing command is
 * reported. Callers go on only when parseCommandLine returns nullopt.
 */
#include "commandline.h"

#include <CLI/CLI.hpp>
#include <string>

#include "dataload.h"

namespace zqrtool {
namespace {

const char* const exitStatusText =
    "Exit status: 0 when the predicate was accepted (even if nothing qualifies), 1 when it "
    "was rejected, 2 for usage and data errors; with --exit-status, 3 when it was accepted "
    "and nothing qualified.\n";

const char* const examples =
    "Examples:\n"
    "  zqr query --data people.jsonl 'age >= 18 && city == \"Oslo\"'\n"
    "  zqr query --data orders.csv --format table --fields id,price --limit 10 'price > 100'\n"
    "  zqr query --data people.jsonl --format count --index age 'age >= 65'\n"
    "  zqr explain --data people.jsonl --format dot 'age > 30' | dot -Tpng > tree.png\n"
    "  zqr check -f predicate.txt --data people.jsonl\n"
    "  zqr shell --data people.jsonl\n";

// Run before this command line is read (databasecommands.cpp), each with a
// --help of its own.
const char* const databaseCommands =
    "Database commands:\n"
    "  load DB FILE... [--schema S] [--index PATH]...  create a database from the inputs, or "
    "append to it\n"
    "  index DB PATH...  add indexes to a database\n"
    "  info DB  its class, attributes and types, objects, indexes, file size\n"
    "  (then: zqr query --db DB PREDICATE, and --db for explain, check and shell)\n";

// Used in the error messages. It also lists load, index and info, which have no row in the
// commands table, so a new command must be added here by hand.
const char* const commandNames = "query, explain, check, schema, shell, load, index, info";

struct CommandHelp {
  const char* name;
  const char* description;
  const char* examples;
  // When false, the command has no PREDICATE argument, and a predicate given to it ends up among
  // the unexpected arguments.
  bool takesPredicate;
};

// The order must match the Command enumeration: parseCommandLine casts a row's index to Command,
// so "query" has to be value 0 and "shell" value 4.
const CommandHelp commands[] = {
    {"query", "print the qualifying records",
     "  zqr query --data people.jsonl 'age >= 18'\n"
     "  zqr query --data people.jsonl --format csv --fields name,address.city 'age < 30'\n"
     "  zqr query --data people.jsonl --exit-status --limit 1 'name == \"Ann\"' >/dev/null\n"
     "  zcat big.jsonl.gz | zqr query --data - --input-format jsonl --schema big.schema.json \\\n"
     "      --limit 10 'age > 30'   (streams: the schema gives the types)\n",
     true},
    {"explain", "the parsed tree, the lookup key's fields, the index",
     "  zqr explain --data people.jsonl 'age >= 18 && name =~ \"An.*\"'\n"
     "  zqr explain --data people.jsonl --format tree --index age 'age >= 18'\n"
     "  zqr explain --data people.jsonl --format dot 'age > 30' | dot -Tpng > tree.png\n",
     true},
    {"check", "parse only (against the class of the data)",
     "  zqr check --data people.jsonl 'age >= 18 &&'\n"
     "  zqr check --data people.jsonl -f predicate.txt\n",
     true},
    {"schema", "print the schema of the data in the --schema file's form, to edit and reuse",
     "  zqr schema --data orders.csv > orders.schema.json\n"
     "  zqr query --data orders.csv --schema orders.schema.json 'price > 100'\n"
     "  zqr schema --db orders.zdb\n",
     false},
    {"shell", "load the data once, then answer one predicate per line (.help: the dot-commands)",
     "  zqr shell --data people.jsonl\n"
     "  printf '%s\\n' 'age > 30' '.format count' 'age > 60' | zqr shell --data people.jsonl\n",
     false},
};

// An option value that begins with "-" is an option or the end of the
// options that was taken for the value ("--index -- 'age > 1'").
CLI::Validator notAnOption(const char* what) {
  // A CLI11 validator returns an empty string to accept a value and a message to refuse it. With
  // "--" taken as the value of --index, the user reads: expects an attribute PATH before "--". A
  // path that really begins with "-" is refused too.
  return CLI::Validator(
      [what](std::string& value) -> std::string {
        if (value.empty() || value[0] != '-') return "";
        return std::string("expects ") + what + " before \"" + value + "\"";
      },
      "");
}

void addOptions(CLI::App& app, Options& options) {
  addDataOptions(app, options.data);
  app.add_option("--db", options.database,
                 "read a database that zqr load made instead of data inputs")
      ->type_name("DB");
  // Each --index takes exactly one value, so in "--index age 'age >= 65'" the predicate is not
  // swallowed as a second path. TakeAll gathers the paths of repeated options.
  app.add_option("--index", options.indexes, "build an index on PATH before the query (repeatable)")
      ->type_name("PATH")
      ->expected(1)
      ->allow_extra_args(false)
      ->check(notAnOption("an attribute PATH"))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--threads", options.threads,
                 "evaluate with N threads, each with its own qualifier")
      ->type_name("N")
      ->check(CLI::Range(1U, 1024U));
  // One list serves query and explain together, so this check does not tell whether a format suits
  // the command.
  app.add_option("--format", options.format,
                 "query: jsonl (each qualifying record as it was read), ids (0-based record "
                 "numbers), count, csv, tsv, table (aligned columns); explain: dump (the "
                 "default), tree, dot (Graphviz)")
      ->type_name("F")
      ->check(
          CLI::IsMember({"jsonl", "ids", "count", "csv", "tsv", "table", "dump", "tree", "dot"}));
  app.add_option("--fields", options.fields,
                 "write only these attribute paths, in this order, e.g. id,address.city")
      ->type_name("LIST");
  app.add_option("--limit", options.limit, "stop once N records qualified (the first N)")
      ->type_name("N");
  app.add_flag("--no-stream", options.noStream,
               "query: load all records before the first answer, also where the types are "
               "known before the data is read (--schema, or a CSV header that types every "
               "column), which otherwise streams: loads, qualifies and writes batch by batch");
  app.add_flag("--exit-status", options.exitStatus,
               "exit with 3 when the predicate was accepted and nothing qualified");
  app.add_flag("--stats", options.stats,
               "figures on standard error: records, candidates, qualified, unknown (the "
               "predicate was neither true nor false), index use, times");
  app.add_flag("--user-operators", options.userOperators,
               "register the example user operators contains, startswith and endswith");
  // Either callback sets progress explicitly; with neither flag it keeps the value it had in
  // Options. The two exclude each other, so giving both is a usage error.
  CLI::Option* shown = app.add_flag_callback(
      "--progress", [&options] { options.progress = true; },
      "show the progress of a long load (share done and rate); default: on a terminal");
  app.add_flag_callback(
         "--no-progress", [&options] { options.progress = false; },
         "hide the progress of a long load")
      ->excludes(shown);
  app.add_option("-f", options.predicateFile,
                 "read the predicate from FILE (- for standard input) instead of the command line")
      ->type_name("FILE");
}

// Names an unknown command as such: "zqr frobnicate" would otherwise be
// told that an argument was not expected, or that a command is missing.
std::optional<int> unexpectedArguments(const CLI::App& app) {
  // Filled because the parser allows extras; without that, CLI11 would raise its own error during
  // parsing.
  std::vector<std::string> extras = app.remaining();
  if (extras.empty()) return std::nullopt;
  // With no command recognised, the first extra is taken for a mistyped command. Otherwise it is
  // most likely an unquoted predicate: in "zqr query age == 30" the predicate is "age" and the
  // first extra is "==".
  if (app.get_subcommands().empty())
    complain("unknown command \"" + extras.front() + "\" (the commands are " + commandNames +
             "; see zqr --help)");
  else
    complain("unexpected argument \"" + extras.front() +
             "\" (a predicate is one argument: quote it)");
  return usageOrDataError;
}

}  // namespace

std::optional<int> parseCommandLine(int argc, char** argv, Options& options) {
  CLI::App app{"Query data files with predicates.", "zqr"};
  app.set_version_flag("--version", std::string("zqr ") + ZQR_VERSION);
  // No command at all is allowed here so that the check at the end can answer with the list of
  // commands.
  app.require_subcommand(0, 1);
  app.allow_extras();
  app.footer(std::string(databaseCommands) + "\n" + examples + "\n" + exitStatusText);
  addOptions(app, options);

  // The pointers refer to subcommands owned by app and are valid only as long as it lives, which
  // is this function.
  std::vector<std::pair<CLI::App*, Command>> subcommands;
  for (const CommandHelp& help : commands) {
    CLI::App* sub = app.add_subcommand(help.name, help.description);
    // Hands options and surplus arguments unknown to the subcommand to the main parser; without it
    // "zqr query --data people.jsonl" would fail, as --data is declared there.
    sub->fallthrough();
    // The options belong to zqr itself, so a command's own help names none.
    sub->footer(std::string("Examples:\n") + help.examples +
                "\nOptions (see zqr --help) may stand before or after the command.\n\n" +
                exitStatusText);
    // These subcommands share options.predicate; at most one subcommand is accepted, so they do
    // not overwrite each other.
    if (help.takesPredicate)
      sub->add_option("PREDICATE", options.predicate, "the predicate, e.g. 'age >= 18'");
    // The address difference is the row's index, which is why the loop must take help by
    // reference: a copy would not lie within the array.
    subcommands.emplace_back(sub, static_cast<Command>(&help - commands));
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit() prints the help, version or error text. Help and version also arrive as exceptions
    // but give 0; CLI11's other codes are folded into usageOrDataError to keep to the documented
    // statuses.
    int status = app.exit(error);
    return status == 0 ? accepted : usageOrDataError;
  }
  // Must come before the check for a missing command, or "zqr frobnicate" would be told to give a
  // command instead of being told that its command is unknown.
  if (std::optional<int> status = unexpectedArguments(app)) return status;
  for (auto& [sub, command] : subcommands) {
    // A subcommand converts to true when it was on the command line.
    if (!*sub) continue;
    options.command = command;
    // Null for schema and shell, which have no such argument.
    const CLI::Option* predicate = sub->get_option_no_throw("PREDICATE");
    // Counts occurrences instead of testing the text, so an empty predicate '' is told apart from
    // one that was left out.
    options.predicateGiven = predicate != nullptr && predicate->count() > 0;
  }
  // Reached when there are options but no command, as in "zqr --data people.jsonl", or no
  // arguments at all.
  if (app.get_subcommands().empty()) {
    complain(std::string("give a command: ") + commandNames + " (see zqr --help)");
    return usageOrDataError;
  }
  return std::nullopt;
}

}  // namespace zqrtool

/*
 * Runs a loop over one loaded Session: run() reads a line, execute() tells a predicate from a
 * dot-command by its first character, and command() picks the handler. Each line yields a status
 * that take() folds into the worst so far, which is the loop's result. The handlers of .format,
 * .fields, .limit and .stats change settings_, which later predicates run with, while .index works
 * on the session itself. A refused line is reported and the loop goes on until .quit, .exit or the
 * end of the input.
 */
#include "shellcommand.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

#include "explain.h"
#include "explaincommand.h"
#include "lineinput.h"

namespace zqrtool {
namespace {

// command() does not read this text, so a command added or renamed there has to be changed here by
// hand.
const char* const helpText =
    "Each line is a predicate over the data, e.g. age >= 18 && name =~ \"A.*\",\n"
    "or one of these commands:\n"
    "  .schema          the attributes of the data and their types\n"
    "  .explain PRED    the tree of a predicate, its lookup key and index\n"
    "  .format F        write jsonl, ids, count, csv, tsv or table\n"
    "  .fields LIST     write only these attribute paths (.fields alone: all)\n"
    "  .limit N         stop at the first N qualifying records (.limit alone: no limit)\n"
    "  .index PATH      build an index on PATH\n"
    "  .stats on|off    figures after each answer\n"
    "  .help            this text\n"
    "  .quit            leave (as does the end of the input)\n";

// Strips blanks and tabs alone; other white space stays. The result is a view into the caller's
// text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

class Shell {
 public:
  Shell(Session& session, QuerySettings settings)
      : session_(session), settings_(std::move(settings)) {}

  int run() {
    LineInput input;
    // The greeting goes to stderr, which keeps it out of the answers.
    if (input.interactive())
      std::fprintf(stderr, "zqr shell: %zu records of %s; .help for the commands\n",
                   session_.data().records.size(), session_.data().file.c_str());
    while (!quit_) {
      std::optional<std::string> line = input.next("zqr> ");
      if (!line) break;
      take(line->find('\0') == std::string::npos ? execute(*line) : refuse("a NUL byte"));
    }
    return worst_;
  }

 private:
  // The status only ever gets worse: accepted, rejected, accepted leaves rejected, and nothing
  // replaces usageOrDataError. Any other status leaves worst_ as it was.
  void take(int status) {
    if (status == usageOrDataError || (status == rejected && worst_ == accepted)) worst_ = status;
  }
  int refuse(const std::string& problem) {
    complain(problem);
    return usageOrDataError;
  }

  int execute(std::string_view line) {
    line = trimmed(line);
    if (line.empty()) return accepted;
    if (line.front() != '.') return runQuery(session_, std::string(line), settings_);
    // Without a blank, find_first_of gives npos and substr takes the whole line as the name. For
    // ".limit  10" the name is ".limit" and the argument "10", the blanks between them trimmed
    // away.
    size_t blank = line.find_first_of(" \t");
    std::string_view name = line.substr(0, blank);
    std::string_view argument =
        blank == std::string_view::npos ? std::string_view() : trimmed(line.substr(blank));
    return command(name, argument);
  }

  int command(std::string_view name, std::string_view argument) {
    if (name == ".quit" || name == ".exit") {
      quit_ = true;
      return accepted;
    }
    if (name == ".help") return write(helpText);
    if (name == ".schema") return schema();
    if (name == ".explain") return runExplain(session_, std::string(argument), ExplainFormat::tree);
    if (name == ".format") return format(argument);
    if (name == ".fields") return fields(argument);
    if (name == ".limit") return limit(argument);
    if (name == ".index") return index(argument);
    if (name == ".stats") return stats(argument);
    return refuse("unknown command \"" + std::string(name) + "\" (.help lists the commands)");
  }

  int write(const std::string& text) {
    FILE* out = session_.results();
    // The flush brings a write error to light here rather than at some later answer, and puts the
    // text out before the next prompt.
    if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0)
      return accepted;
    return refuse("cannot write the results");
  }

  int schema() {
    const Dataset& data = session_.data();
    // The longest path has to be known before the first row is padded. With age and address.zip
    // the width is 11, so age is followed by 10 blanks and address.zip by 2, and the types line
    // up.
    size_t width = 0;
    for (const std::string& path : data.paths) width = std::max(width, path.size());
    std::string text;
    for (const std::string& path : data.paths) {
      text += path;
      text.append(width + 2 - path.size(), ' ');
      text += attributeTypeName(data.typeNumber, path) + "\n";
    }
    return write(text);
  }

  int format(std::string_view argument) {
    std::optional<OutputFormat> chosen = queryFormat(argument);
    // An empty argument is refused whatever queryFormat makes of it, and the format in force
    // stays.
    if (argument.empty() || !chosen)
      return refuse(".format takes jsonl, ids, count, csv, tsv or table");
    settings_.format = *chosen;
    return accepted;
  }

  int fields(std::string_view argument) {
    if (argument.empty()) {
      settings_.fields.clear();
      return accepted;
    }
    std::optional<std::vector<std::string>> list = parseFieldList(argument);
    if (!list) return usageOrDataError;
    std::string problem;
    // Made only to check the list against the data, then dropped. settings_.fields is assigned
    // after this succeeds, so a bad list leaves the earlier choice in place.
    if (!RecordValues::make(session_.data(), *list, problem)) return refuse(".fields: " + problem);
    settings_.fields = std::move(*list);
    return accepted;
  }

  int limit(std::string_view argument) {
    if (argument.empty()) {
      settings_.limit.reset();
      return accepted;
    }
    size_t n = 0;
    auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), n);
    // The number must fill the whole argument: "10x" stops early, "-1" does not parse as unsigned,
    // and a value too large for size_t sets the error. "0" is accepted and is a limit of zero,
    // unlike an empty argument, which removes the limit.
    if (error != std::errc() || end != argument.data() + argument.size())
      return refuse(".limit takes a number of records");
    settings_.limit = n;
    return accepted;
  }

  int index(std::string_view path) {
    if (path.empty()) return refuse(".index takes an attribute PATH");
    return session_.addIndex(std::string(path)) ? accepted : usageOrDataError;
  }

  int stats(std::string_view argument) {
    if (argument != "on" && argument != "off") return refuse(".stats takes on or off");
    settings_.stats = argument == "on";
    return accepted;
  }

  // Borrowed from the caller, so it must outlive the Shell.
  Session& session_;
  QuerySettings settings_;
  bool quit_ = false;
  int worst_ = accepted;
};

}  // namespace

int runShell(Session& session, QuerySettings settings) {
  // --exit-status speaks of one predicate; a shell answers many.
  settings.exitStatus = false;
  return Shell(session, std::move(settings)).run();
}

}  // namespace zqrtool

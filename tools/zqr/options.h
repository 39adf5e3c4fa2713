// What the command line asked for, shared by the commands.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dataload.h"

namespace zqrtool {

enum ExitStatus {
  accepted = 0,
  rejected = 1,
  usageOrDataError = 2,
  // Only with --exit-status: the predicate was accepted and nothing qualified.
  nothingQualified = 3,
};

enum class Command { query, explain, check, schema, shell };

struct Options {
  Command command = Command::query;
  std::string predicate;
  bool predicateGiven = false;  // on the command line
  std::string predicateFile;
  DataOptions data;      // the inputs, their format and the schema
  std::string database;  // --db: a database file instead of data inputs
  std::vector<std::string> indexes;
  unsigned threads = 1;
  std::string format;  // empty: the command's default
  std::string fields;  // comma-separated attribute paths; empty: all
  std::optional<size_t> limit;
  bool stats = false;
  bool userOperators = false;
  bool exitStatus = false;
  bool noStream = false;         // query: load everything first even where the types are known
  std::optional<bool> progress;  // nullopt: when standard error is a terminal
};

// "zqr: text" on standard error, or to the thread's ComplaintCollector.
void complain(const std::string& text);

// While one lives, the complaints of its thread are kept in it instead of
// written: a host of the tool's libraries (the Python module) turns them
// into its own errors.
class ComplaintCollector {
 public:
  ComplaintCollector();
  ~ComplaintCollector();
  ComplaintCollector(const ComplaintCollector&) = delete;
  ComplaintCollector& operator=(const ComplaintCollector&) = delete;

  const std::vector<std::string>& complaints() const { return complaints_; }
  void add(const std::string& text) { complaints_.push_back(text); }

 private:
  std::vector<std::string> complaints_;
  ComplaintCollector* outer_;
};

}  // namespace zqrtool

// What the plug-in prints on standard output while records are evaluated
// (such as "internal: invalid operator called", once per object and
// operation) is counted instead of passed on, and each distinct line is told
// once afterwards with the number of records for which it was printed: a
// predicate over 200,000 records gives one line, "... (200000 records)", not
// 200,000 lines, and a record for which a line was printed twice counts once.
//
// A run that printed something is run again object by object (the
// reference form, which prints the same lines for the same objects), with a
// mark after each object, so that the lines fall to their records; runs that
// print nothing, nearly all, cost nothing more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner.h"

namespace zqrtool {

class DiagnosticCounter {
 public:
  // Standard output goes to the counter from here on.
  DiagnosticCounter();
  // Ends the counting (if finish was not called).
  ~DiagnosticCounter();
  DiagnosticCounter(const DiagnosticCounter&) = delete;
  DiagnosticCounter& operator=(const DiagnosticCounter&) = delete;

  // Runs the predicate over the data (as runPredicate does) and counts what
  // it printed by record.
  RunResult run(const Dataset& data, const std::string& predicate, const RunOptions& options);

  // Gives standard output back; then lines() holds what was printed.
  void finish();

  struct Line {
    std::string text;
    size_t count = 0;  // records for which it was printed
  };
  // In the order first printed.
  const std::vector<Line>& lines() const { return lines_; }
  // Writes each line once to standard error, with its count.
  void report() const;

 private:
  void drain(int fd);
  void take(const std::string& line);
  void endRecord();
  void count(const std::string& line);
  // Waits until everything printed so far has been taken; then drops (and
  // tells) what was printed since the last record's end.
  bool dropUnmarked();

  int saved_ = -1;
  int writeEnd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable settled_;
  size_t syncsAsked_ = 0;
  size_t syncsSeen_ = 0;
  std::vector<std::string> record_;  // distinct lines printed since the last record's end
  std::vector<Line> lines_;
  std::map<std::string, size_t> indexOf_;
  size_t others_ = 0;  // records of lines beyond the distinct ones kept
};

}  // namespace zqrtool

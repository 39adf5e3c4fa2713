// What the plug-in prints on standard output while records are evaluated
// (such as "internal: invalid operator called", once per object and
// operation) is counted instead of passed on, and each distinct line is told
// once afterwards with the number of times it occurred: a predicate over
// 200,000 records gives one line, "... (200000 times)", not 200,000 lines.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zqrtool {

class DiagnosticCounter {
 public:
  // Standard output goes to the counter from here on.
  DiagnosticCounter();
  // Ends the counting (if finish was not called).
  ~DiagnosticCounter();
  DiagnosticCounter(const DiagnosticCounter&) = delete;
  DiagnosticCounter& operator=(const DiagnosticCounter&) = delete;

  // Gives standard output back; then lines() holds what was printed.
  void finish();

  struct Line {
    std::string text;
    size_t count = 0;
  };
  // In the order first printed.
  const std::vector<Line>& lines() const { return lines_; }
  // Writes each line once to standard error, with its count.
  void report() const;

 private:
  void drain(int fd);
  void count(const std::string& line);

  int saved_ = -1;
  int writeEnd_ = -1;
  std::thread reader_;
  std::vector<Line> lines_;
  std::map<std::string, size_t> indexOf_;
  size_t others_ = 0;  // lines beyond the distinct ones kept
};

}  // namespace zqrtool

// What a run prints: tables for people, then RESULT lines for scripts, and
// whether every engine found the same count for every predicate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Figures as the tables and RESULT lines show them; "-" for a missing one.
std::string formatFigure(std::optional<double> value);
// a / b, or nothing when either is missing or b is zero.
std::optional<double> ratio(std::optional<double> a, std::optional<double> b);

// One RESULT line: a head (`P1 eval`) and key=value fields in order.
class ResultLine {
 public:
  explicit ResultLine(std::string head) : text_("RESULT " + std::move(head)) {}
  ResultLine& add(const std::string& key, std::optional<double> value);
  ResultLine& add(const std::string& key, const std::string& value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Table {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

class Report {
 public:
  Table& table(std::string title, std::vector<std::string> columns);
  void result(const ResultLine& line) { results_.push_back(line.text()); }
  void note(std::string text) { notes_.push_back(std::move(text)); }
  // Something that went wrong in an engine that should have run (a peer that
  // failed, a figure a program did not print): it makes the run fail, so
  // that the benchmark cannot rot quietly.
  void error(std::string text) { errors_.push_back(std::move(text)); }
  // The counts the engines found for one figure; any two that differ are a
  // disagreement, which makes the run fail.
  void checkCounts(const std::string& what,
                   const std::vector<std::pair<std::string, uint64_t>>& counts);
  bool succeeded() const { return disagreements_.empty() && errors_.empty(); }
  size_t countsChecked() const { return checked_; }
  void print(FILE* out) const;

 private:
  std::deque<Table> tables_;  // a deque: the references table() hands out stay valid
  std::vector<std::string> notes_;
  std::vector<std::string> errors_;
  std::vector<std::string> disagreements_;
  std::vector<std::string> results_;
  size_t checked_ = 0;
};

}  // namespace bench

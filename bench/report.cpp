/*
 * Gathers what a benchmark run has to say and writes it out in one go. Tables, notes, errors,
 * count checks and result lines pile up in a Report in any order; nothing is printed until print()
 * walks them in a fixed order. Numbers for RESULT lines pass through formatFigure, so a missing
 * value and an undefined ratio look alike. Count checks keep a message only where engines differ,
 * and that list, with the errors, decides whether the run succeeded.
 */
#include "report.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace bench {

std::string formatFigure(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return "-";
  // Three significant digits: more than the machine's noise allows.
  const double magnitude = std::fabs(*value);
  // The choice uses the value before rounding: 123.4 prints as 123, 27 as 27.0, 3.6 as 3.60. Below
  // 1 it is three decimals, not three digits, so 0.0123 prints as 0.012.
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *value);
  return buffer;
}

std::optional<double> ratio(std::optional<double> a, std::optional<double> b) {
  if (!a || !b || *b == 0) return std::nullopt;
  return *a / *b;
}

ResultLine& ResultLine::add(const std::string& key, std::optional<double> value) {
  return add(key, formatFigure(value));
}

ResultLine& ResultLine::add(const std::string& key, const std::string& value) {
  // Nothing is quoted, so a blank inside a key or value would split the field for a script that
  // reads the line.
  text_ += " " + key + "=" + value;
  return *this;
}

Table& Report::table(std::string title, std::vector<std::string> columns) {
  // The table starts without rows; the caller adds them through the returned reference before
  // print().
  tables_.push_back(Table{std::move(title), std::move(columns), {}});
  return tables_.back();
}

void Report::checkCounts(const std::string& what,
                         const std::vector<std::pair<std::string, uint64_t>>& counts) {
  // Counted before the empty test, so a figure that no engine produced is still in the total that
  // print() shows.
  ++checked_;
  if (counts.empty()) return;
  const bool same = std::all_of(counts.begin(), counts.end(),
                                [&](const auto& c) { return c.second == counts.front().second; });
  if (same) return;
  std::string text = what + ":";
  for (const auto& [engine, count] : counts) text += " " + engine + "=" + std::to_string(count);
  disagreements_.push_back(text);
}

namespace {

// Figures line up on the right, names and texts on the left; a column
// aligns as its first row does.
bool isFigure(const std::string& cell) {
  // The dash covers negative numbers as well as the "-" of a missing figure. The cast is needed
  // because isdigit is undefined for negative char values.
  return !cell.empty() &&
         (std::isdigit(static_cast<unsigned char>(cell[0])) != 0 || cell[0] == '-');
}

void printTable(FILE* out, const Table& table) {
  std::vector<bool> right;
  for (size_t i = 0; i < table.columns.size(); ++i)
    right.push_back(!table.rows.empty() && i < table.rows[0].size() && isFigure(table.rows[0][i]));
  std::vector<size_t> widths;
  for (const std::string& column : table.columns) widths.push_back(column.size());
  // Cells beyond the last heading are neither measured nor printed; a row that is too short gets
  // empty cells in printRow.
  for (const auto& row : table.rows)
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], row[i].size());
  auto printRow = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < widths.size(); ++i) {
      const std::string cell = i < cells.size() ? cells[i] : "";
      const int width = static_cast<int>(widths[i]);
      const bool last = i + 1 == widths.size();
      if (i > 0) std::fputs("  ", out);
      if (right[i])
        std::fprintf(out, "%*s", width, cell.c_str());
      else if (last)
        std::fputs(cell.c_str(), out);  // no trailing blanks
      else
        std::fprintf(out, "%-*s", width, cell.c_str());
    }
    std::fputc('\n', out);
  };
  std::fprintf(out, "%s\n", table.title.c_str());
  printRow(table.columns);
  for (const auto& row : table.rows) printRow(row);
  std::fputc('\n', out);
}

}  // namespace

void Report::print(FILE* out) const {
  for (const Table& table : tables_) printTable(out, table);
  for (const std::string& note : notes_) std::fprintf(out, "note: %s\n", note.c_str());
  for (const std::string& e : errors_) std::fprintf(out, "ERROR: %s\n", e.c_str());
  // This verdict is about counts alone: it can report agreement below ERROR lines, while
  // succeeded() looks at both.
  if (disagreements_.empty()) {
    std::fprintf(out, "counts: every engine agrees on all %zu figures\n", checked_);
  } else {
    for (const std::string& d : disagreements_) std::fprintf(out, "counts DIFFER: %s\n", d.c_str());
  }
  std::fputc('\n', out);
  for (const std::string& line : results_) std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

}  // namespace bench

#include "diagnostics.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace zqrtool {
namespace {

// Diagnostics are fixed texts, so few are distinct; a tree dump or a
// misbehaving operator could print many, which are only counted.
constexpr size_t distinctLinesKept = 32;

}  // namespace

DiagnosticCounter::DiagnosticCounter() {
  std::cout.flush();
  std::fflush(stdout);
  int ends[2];
  if (pipe(ends) != 0) return;
  saved_ = dup(STDOUT_FILENO);
  if (saved_ < 0) {
    close(ends[0]);
    close(ends[1]);
    return;
  }
  writeEnd_ = ends[1];
  dup2(writeEnd_, STDOUT_FILENO);
  reader_ = std::thread([this, readEnd = ends[0]] { drain(readEnd); });
}

DiagnosticCounter::~DiagnosticCounter() { finish(); }

void DiagnosticCounter::finish() {
  if (saved_ < 0) return;
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
  close(writeEnd_);  // the reader sees the end once no copy of it is left
  saved_ = writeEnd_ = -1;
  reader_.join();
}

void DiagnosticCounter::drain(int fd) {
  char buffer[1 << 14];
  std::string line;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) continue;  // interrupted
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line.push_back(buffer[i]);
        continue;
      }
      count(line);
      line.clear();
    }
  }
  if (!line.empty()) count(line);
  close(fd);
}

void DiagnosticCounter::count(const std::string& line) {
  auto found = indexOf_.find(line);
  if (found != indexOf_.end()) {
    ++lines_[found->second].count;
  } else if (lines_.size() < distinctLinesKept) {
    indexOf_.emplace(line, lines_.size());
    lines_.push_back(Line{line, 1});
  } else {
    ++others_;
  }
}

void DiagnosticCounter::report() const {
  // A line comes once per evaluation of the operation that prints it, which
  // is once per record for most predicates.
  for (const Line& line : lines_)
    std::fprintf(stderr, "%s (%zu %s)\n", line.text.c_str(), line.count,
                 line.count == 1 ? "time" : "times");
  if (others_ > 0) std::fprintf(stderr, "(and %zu lines more)\n", others_);
}

}  // namespace zqrtool

/*
 * Moves output by changing what descriptor 1 points to: the class sends it to standard error for
 * its lifetime and keeps the original as results_, while captureStdout sends it to a temporary
 * file for one call. Both flush before each switch, so that text still in a buffer reaches the
 * target it was printed for.
 */
#include "diversion.h"

#include <unistd.h>

#include <iostream>

namespace zqrtool {

StdoutDiversion::StdoutDiversion() {
  std::cout.flush();
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  if (saved < 0) return;
  results_ = fdopen(saved, "w");
  // With results_ left null the destructor restores nothing and results() falls back to stdout.
  if (results_ == nullptr) {
    close(saved);
    return;
  }
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

StdoutDiversion::~StdoutDiversion() {
  if (results_ == nullptr) return;
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(results_);
  dup2(fileno(results_), STDOUT_FILENO);
  std::fclose(results_);
}

std::string captureStdout(const std::function<void()>& print) {
  std::cout.flush();
  std::fflush(stdout);
  FILE* file = std::tmpfile();
  int saved = dup(STDOUT_FILENO);
  // Without a file or a saved descriptor print still runs, on the current output, and the caller
  // gets an empty text.
  if (file == nullptr || saved < 0) {
    if (file != nullptr) std::fclose(file);
    if (saved >= 0) close(saved);
    print();
    return {};
  }
  dup2(fileno(file), STDOUT_FILENO);
  print();
  std::cout.flush();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace zqrtool

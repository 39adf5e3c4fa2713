// While the tool runs, what the plug-in and the kernel print on standard
// output (diagnostics such as "internal: invalid operator called", the tree
// dump) goes elsewhere, so that standard output holds only the results, which
// the tool writes to a copy of the original standard output.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace zqrtool {

// What print writes on standard output, as text: the plug-in prints its
// tree dump there.
std::string captureStdout(const std::function<void()>& print);

class StdoutDiversion {
 public:
  StdoutDiversion();
  ~StdoutDiversion();
  StdoutDiversion(const StdoutDiversion&) = delete;
  StdoutDiversion& operator=(const StdoutDiversion&) = delete;

  FILE* results() const { return results_ != nullptr ? results_ : stdout; }

  // What print writes on standard output, as text, instead of on standard
  // error.
  std::string capture(const std::function<void()>& print) { return captureStdout(print); }

 private:
  FILE* results_ = nullptr;
};

}  // namespace zqrtool

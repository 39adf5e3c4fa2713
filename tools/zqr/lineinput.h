// The lines the shell reads: from a terminal with line editing and history
// (libedit, loaded then), otherwise plain lines from standard input without
// prompts.
#pragma once

#include <optional>
#include <string>

namespace zqrtool {

struct LineEditor;

class LineInput {
 public:
  LineInput();
  ~LineInput();
  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;

  bool interactive() const { return interactive_; }
  // The next line without its line end; nullopt at the end of the input.
  std::optional<std::string> next(const char* prompt);

 private:
  bool interactive_;
  const LineEditor* editor_ = nullptr;  // null: plain lines
  std::string historyFile_;
};

}  // namespace zqrtool

#include "lineinput.h"

#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zqrtool {
namespace {

// Enough to find last week's predicates, small enough to load at once.
constexpr int historyEntries = 1000;

}  // namespace

LineInput::LineInput() : interactive_(isatty(STDIN_FILENO) == 1) {
  if (!interactive_) return;
  using_history();
  stifle_history(historyEntries);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    historyFile_ = std::string(home) + "/.zqr_history";
    read_history(historyFile_.c_str());
  }
}

LineInput::~LineInput() = default;

std::optional<std::string> LineInput::next(const char* prompt) {
  if (interactive_) {
    char* line = readline(prompt);
    if (line == nullptr) return std::nullopt;
    std::string text(line);
    std::free(line);
    if (!text.empty()) {
      add_history(text.c_str());
      // Written at once, so that a shell ended by an interrupt keeps its
      // lines too.
      if (!historyFile_.empty()) write_history(historyFile_.c_str());
    }
    return text;
  }
  std::string text;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') text.push_back(static_cast<char>(c));
  if (c == EOF && text.empty()) return std::nullopt;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace zqrtool

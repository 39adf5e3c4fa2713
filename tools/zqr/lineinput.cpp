#include "lineinput.h"

#include <dlfcn.h>
#include <editline/readline.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zqrtool {
namespace {

// Enough to find last week's predicates, small enough to load at once.
constexpr int historyEntries = 1000;

}  // namespace

// libedit's calls, from the library loaded the first time a shell reads from
// a terminal.  Linked, it and the three libraries it needs cost every run of
// the tool about 0.7 ms at start, for the one command that uses them.
struct LineEditor {
  decltype(&::readline) readLine = nullptr;
  decltype(&::using_history) useHistory = nullptr;
  decltype(&::stifle_history) stifleHistory = nullptr;
  decltype(&::read_history) readHistory = nullptr;
  decltype(&::write_history) writeHistory = nullptr;
  decltype(&::add_history) addHistory = nullptr;

  // Null, with the reason in why, when the library or one of the calls is
  // missing.
  static const LineEditor* load(std::string& why) {
    static LineEditor editor;
    static std::string problem;
    static const bool loaded = editor.find(problem);
    why = problem;
    return loaded ? &editor : nullptr;
  }

 private:
  bool find(std::string& problem) {
    void* library = dlopen(ZQR_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = dlerror();
      problem = error != nullptr ? error : ZQR_LIBEDIT_SONAME " cannot be loaded";
      return false;
    }
    bool found = true;
    const auto take = [&](auto& call, const char* name) {
      void* symbol = dlsym(library, name);
      if (symbol == nullptr && found) {
        problem = std::string(ZQR_LIBEDIT_SONAME) + " has no " + name;  // the first one missing
        found = false;
      }
      std::memcpy(&call, &symbol, sizeof call);
    };
    take(readLine, "readline");
    take(useHistory, "using_history");
    take(stifleHistory, "stifle_history");
    take(readHistory, "read_history");
    take(writeHistory, "write_history");
    take(addHistory, "add_history");
    return found;
  }
};

LineInput::LineInput() : interactive_(isatty(STDIN_FILENO) == 1) {
  if (!interactive_) return;
  std::string why;
  editor_ = LineEditor::load(why);
  if (editor_ == nullptr) {
    std::fprintf(stderr, "zqr shell: no line editing or history (%s)\n", why.c_str());
    return;
  }
  editor_->useHistory();
  editor_->stifleHistory(historyEntries);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    historyFile_ = std::string(home) + "/.zqr_history";
    editor_->readHistory(historyFile_.c_str());
  }
}

LineInput::~LineInput() = default;

std::optional<std::string> LineInput::next(const char* prompt) {
  if (editor_ != nullptr) {
    char* line = editor_->readLine(prompt);
    if (line == nullptr) return std::nullopt;
    std::string text(line);
    std::free(line);
    if (!text.empty()) {
      editor_->addHistory(text.c_str());
      // Written at once, so that a shell ended by an interrupt keeps its
      // lines too.
      if (!historyFile_.empty()) editor_->writeHistory(historyFile_.c_str());
    }
    return text;
  }
  // A terminal without the library still sees the prompt.
  if (interactive_) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
  }
  std::string text;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n') text.push_back(static_cast<char>(c));
  if (c == EOF && text.empty()) return std::nullopt;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace zqrtool

#include "rejection.h"

#include <algorithm>
#include <charconv>

namespace zqrtool {

std::optional<size_t> rejectedOffset(std::string_view message) {
  static constexpr std::string_view marker = "(at character ";
  size_t at = message.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const char* first = message.data() + at + marker.size();
  const char* last = message.data() + message.size();
  size_t offset = 0;
  auto [end, problem] = std::from_chars(first, last, offset);
  if (problem != std::errc() || end == last || *end != ')') return std::nullopt;
  return offset;
}

namespace {

// The language's blanks.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::string renderRejection(std::string_view message, std::string_view predicate) {
  std::string text(message);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  std::optional<size_t> offset = rejectedOffset(message);
  if (!offset) return text;
  // The plug-in reports where the scan of the offending token began, which
  // is before the blanks in front of it (at the end of the line before, for
  // a token that starts a line); the caret goes under the token itself.
  size_t at = std::min(*offset, predicate.size());
  while (at < predicate.size() && isBlank(predicate[at])) ++at;
  size_t lineStart = 0;
  if (at > 0) {
    size_t lineEndBefore = predicate.rfind('\n', at - 1);
    if (lineEndBefore != std::string_view::npos) lineStart = lineEndBefore + 1;
  }
  size_t lineEnd = predicate.find('\n', at);
  if (lineEnd == std::string_view::npos) lineEnd = predicate.size();
  if (predicate.find('\n') != std::string_view::npos) {
    size_t lineNumber =
        1 + static_cast<size_t>(std::count(predicate.begin(), predicate.begin() + lineStart, '\n'));
    text += "line " + std::to_string(lineNumber) + ":\n";
  }
  std::string_view line = predicate.substr(lineStart, lineEnd - lineStart);
  text.append(line);
  text.push_back('\n');
  // One blank per character before the position (a tab stays a tab, so the
  // caret lines up however the terminal sets tabs); continuation bytes of
  // UTF-8 take no column of their own.
  for (char c : predicate.substr(lineStart, at - lineStart)) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    text.push_back(c == '\t' ? '\t' : ' ');
  }
  text.append("^\n");
  return text;
}

}  // namespace zqrtool

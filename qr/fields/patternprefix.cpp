// The literal prefix of a regular expression, and the least text above every
// text that begins with it: what a pattern comparison's prefix range is made of.
#include "qr/fields/patternprefix.h"

#include <clocale>
#include <cstring>
#include <optional>

#include "qr/limits.h"

namespace {

// '+' counts too: a repetition may follow it ("ab+*" matches "a").
bool isQuantifier(char c) { return c == '*' || c == '?' || c == '{' || c == '+'; }

// Ends the prefix: what follows is no longer one fixed character.
bool endsPrefix(char c) { return std::strchr("*+?{}.[]()^$|", c) != nullptr; }

// Skips a bracket expression that starts at text[at] == '['; returns the
// index after its closing ']', or the end of the text when it does not close.
size_t skipBracket(const char* text, size_t at) {
  size_t i = at + 1;
  if (text[i] == '^') ++i;
  if (text[i] == ']') ++i;  // a ']' first is a member
  while (text[i] != '\0' && text[i] != ']') {
    if (text[i] == '[' && (text[i + 1] == ':' || text[i + 1] == '.' || text[i + 1] == '=')) {
      const char kind = text[i + 1];
      i += 2;
      while (text[i] != '\0' && !(text[i] == kind && text[i + 1] == ']')) ++i;
      if (text[i] == '\0') return i;
      i += 2;
      continue;
    }
    ++i;
  }
  return text[i] == '\0' ? i : i + 1;
}

// An alternation outside brackets and parentheses lets the pattern match
// texts that share no prefix (ab|cd matches cd).
bool hasTopLevelAlternation(const char* text) {
  int depth = 0;
  for (size_t i = 0; text[i] != '\0';) {
    switch (text[i]) {
      case '\\':
        i += text[i + 1] != '\0' ? 2 : 1;
        continue;
      case '[':
        i = skipBracket(text, i);
        continue;
      case '(':
        ++depth;
        break;
      case ')':
        --depth;
        break;
      case '|':
        if (depth <= 0) return true;
        break;
      default:
        break;
    }
    ++i;
  }
  return false;
}

}  // namespace

// Prefix ranges are ordered by bytes; in a collation that orders otherwise,
// texts that begin with a prefix need not lie between it and its successor
// (contractions, ignored punctuation), so no range is given there.
bool collationOrdersBytes() {
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

bool extractLiteralPrefix(char* text) {
  if (hasTopLevelAlternation(text)) {
    text[0] = '\0';
    return false;
  }
  size_t read = 0;
  size_t write = 0;
  for (;;) {
    const char c = text[read];
    if (c == '\0') break;
    if (endsPrefix(c) || (c == '\\' && text[read + 1] == '(')) {
      text[write] = '\0';
      return write > 0;
    }
    size_t width = 1;
    char literal = c;
    if (c == '\\') {
      if (text[read + 1] == '\0') break;  // a dangling backslash adds nothing
      literal = text[read + 1];
      width = 2;
    }
    // A character under *, ?, + or {m,n} may be absent from a matching text.
    if (isQuantifier(text[read + width])) {
      text[write] = '\0';
      return write > 0;
    }
    text[write++] = literal;
    read += width;
  }
  text[write] = '\0';
  return true;
}

bool raisePrefixToUpperBound(char* text) {
  // The prefix cut after some character raised to the next character that
  // collates above it followed by anything ("a" stands for anything).
  for (size_t i = std::strlen(text); i-- > 0;) {
    text[i + 1] = '\0';
    const int v = static_cast<signed char>(text[i]);  // NOLINT(bugprone-signed-char-misuse)
    const char after[3] = {text[i], 'a', '\0'};
    auto collatesAbove = [&after](int n) {
      const char candidate[2] = {static_cast<char>(n & 0xFF), '\0'};
      return candidate[0] != '\0' && std::strcoll(candidate, after) > 0;
    };
    std::optional<int> taken;
    for (int n = v + 1; n <= zqrHighestRaisedByte && !taken; ++n)
      if (collatesAbove(n)) taken = n;
    for (int n = 0; n < v && !taken; ++n)
      if (collatesAbove(n)) taken = n;
    if (taken) {
      text[i] = static_cast<char>(*taken & 0xFF);
      return true;
    }
  }
  return false;
}

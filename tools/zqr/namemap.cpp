/*
 * Turns a name from the data into one that both the store and a predicate accept, then makes it
 * unique through the caller's taken function. A usable name skips the rewriting but not the test
 * for duplicates.
 */
#include "namemap.h"

#include <array>

#include "zkernel/store.h"

namespace zqrtool {
namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isKeyword(std::string_view name) {
  constexpr std::array<std::string_view, 6> keywords{"and", "or", "not", "AND", "OR", "NOT"};
  for (std::string_view keyword : keywords)
    if (name == keyword) return true;
  return false;
}

// Continuation bytes of UTF-8 belong to the character before them.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Works on bytes: the lead byte of a UTF-8 sequence gives the "_" and its continuation bytes give
// nothing, so the two bytes of "é" become one "_".
std::string replaceOthers(std::string_view name) {
  std::string result;
  for (char c : name) {
    if (isLetter(c) || isDigit(c))
      result.push_back(c);
    else if (!isContinuation(c))
      result.push_back('_');
  }
  if (result.empty() || isDigit(result[0]) || isKeyword(result)) result.insert(0, "_");
  return result;
}

}  // namespace

bool isAttributeName(std::string_view name) {
  // The store's rule for its names, and a predicate's: no keyword.
  return zk::isIdentifier(name) && !isKeyword(name);
}

std::string attributeNameFor(std::string_view name,
                             const std::function<bool(const std::string&)>& taken) {
  std::string candidate = isAttributeName(name) ? std::string(name) : replaceOthers(name);
  if (!taken(candidate)) return candidate;
  // Ends only when taken refuses a candidate. With a_b and a_b_2 both held, the result is a_b_3.
  for (unsigned n = 2;; ++n) {
    std::string numbered = candidate + "_" + std::to_string(n);
    if (!taken(numbered)) return numbered;
  }
}

}  // namespace zqrtool

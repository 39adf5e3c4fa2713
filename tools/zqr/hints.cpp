#include "hints.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "rejection.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

// Edits between two names (insertions, deletions, changes and swaps of
// neighbours), counted in halves, where a change of case alone costs half an
// edit.
size_t distance(std::string_view a, std::string_view b) {
  auto folded = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  std::vector<size_t> beforePrevious(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = 2 * j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = 2 * i;
    for (size_t j = 1; j <= b.size(); ++j) {
      char x = a[i - 1], y = b[j - 1];
      size_t change = x == y ? 0 : folded(x) == folded(y) ? 1 : 2;
      current[j] = std::min({previous[j] + 2, current[j - 1] + 2, previous[j - 1] + change});
      if (i > 1 && j > 1 && x == b[j - 2] && a[i - 2] == y)
        current[j] = std::min(current[j], beforePrevious[j - 2] + 2);
    }
    std::swap(beforePrevious, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

// Every path of the data and the objects and arrays on the way: "address"
// as well as "address.city", "tags" as well as "tags[0]".
std::vector<std::string> namesOf(const Dataset& data) {
  std::set<std::string> names;
  for (const std::string& path : data.paths) {
    names.insert(path);
    for (size_t i = 0; i < path.size(); ++i)
      if (path[i] == '.' || path[i] == '[') names.insert(path.substr(0, i));
  }
  return {names.begin(), names.end()};
}

// "tags[5]": the array "tags" and the index 5, when path reaches into one.
struct ArrayStep {
  std::string array;
  size_t index = 0;
};

std::vector<ArrayStep> arraySteps(std::string_view path) {
  std::vector<ArrayStep> steps;
  for (size_t open = path.find('['); open != std::string_view::npos;
       open = path.find('[', open + 1)) {
    size_t close = path.find(']', open);
    if (close == std::string_view::npos) break;
    std::string digits(path.substr(open + 1, close - open - 1));
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
    if (digits.size() > 9) digits = "999999999";
    steps.push_back(ArrayStep{std::string(path.substr(0, open)), std::stoul(digits)});
  }
  return steps;
}

size_t lengthOf(const Dataset& data, const std::string& array) {
  std::set<std::string> indexes;
  std::string opening = array + "[";
  for (const std::string& path : data.paths) {
    if (path.compare(0, opening.size(), opening) != 0) continue;
    size_t close = path.find(']', opening.size());
    indexes.insert(path.substr(opening.size(), close - opening.size()));
  }
  return indexes.size();
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// A name runs on over these, as the lexer reads it ("stock-1" is one name).
bool isPathCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' ||
         c == ']' || c == ':' || c == '-';
}

// The attribute path that starts at offset (after the blanks there), as the
// lexer reads a name: letters, digits, "_", members, elements, "->", "::".
std::string pathAt(std::string_view predicate, size_t offset) {
  size_t at = std::min(offset, predicate.size());
  while (at < predicate.size() && std::isspace(static_cast<unsigned char>(predicate[at]))) ++at;
  size_t end = at;
  while (end < predicate.size()) {
    if (isPathCharacter(predicate[end])) {
      ++end;
    } else if (predicate.substr(end, 2) == "->") {
      end += 2;
    } else {
      break;
    }
  }
  std::string path(predicate.substr(at, end - at));
  bool startsAsName =
      !path.empty() && (std::isalpha(static_cast<unsigned char>(path[0])) || path[0] == '_');
  return startsAsName ? path : std::string();
}

// "address" is an object and "tags" an array of the data: a predicate names
// their members and elements.
std::string containerHint(const Dataset& data, const std::string& path) {
  for (const std::string& stored : data.paths) {
    if (stored.compare(0, path.size(), path) != 0 || stored.size() == path.size()) continue;
    char next = stored[path.size()];
    if (next == '.')
      return quoted(path) + " is an object; name one of its members, such as " + quoted(stored);
    if (next == '[')
      return quoted(path) + " is an array; name one of its elements, such as " + quoted(stored);
  }
  return "";
}

}  // namespace

std::vector<std::string> closestNames(std::string_view name,
                                      const std::vector<std::string>& candidates) {
  // One edit in three letters may be a slip, and at least one edit.
  size_t allowed = std::max<size_t>(2, 2 * ((name.size() + 2) / 3));
  std::vector<std::pair<size_t, std::string>> close;
  for (const std::string& candidate : candidates) {
    size_t d = distance(name, candidate);
    if (d > 0 && d <= allowed) close.emplace_back(d, candidate);
  }
  std::sort(close.begin(), close.end());
  std::vector<std::string> names;
  for (const auto& [d, candidate] : close) {
    if (names.size() == 3 || d > close.front().first) break;
    names.push_back(candidate);
  }
  return names;
}

std::string attributeHint(const Dataset& data, std::string_view path) {
  std::string container = containerHint(data, std::string(path));
  if (!container.empty()) return container;
  for (const ArrayStep& step : arraySteps(path)) {
    size_t length = lengthOf(data, step.array);
    if (length == 0 || step.index < length) continue;
    return step.array + " has " + std::to_string(length) +
           (length == 1 ? " element, " + step.array + "[0]"
                        : " elements, " + step.array + "[0] to " + step.array + "[" +
                              std::to_string(length - 1) + "]");
  }
  std::vector<std::string> names = closestNames(path, namesOf(data));
  if (names.empty()) return "";
  std::string hint = "did you mean ";
  for (size_t i = 0; i < names.size(); ++i)
    hint += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + quoted(names[i]);
  return hint + "?";
}

std::string rejectionHint(const Dataset& data, std::string_view message,
                          std::string_view predicate) {
  // The plug-in reports an attribute it cannot resolve as an error in the
  // expression at the attribute's name.
  if (message.find("Query Processor: error in expression") == std::string_view::npos) return "";
  std::optional<size_t> offset = rejectedOffset(message);
  if (!offset) return "";
  std::string path = pathAt(predicate, *offset);
  if (path.empty() || zk::Store::instance().slot(data.typeNumber, path)) return "";
  std::string container = containerHint(data, path);
  if (!container.empty()) return container + "\n";
  std::string hint = attributeHint(data, path);
  // A name the mapping rule changed, or its start up to a blank ("first"
  // of "first name"), points to the attribute it became.
  for (const Rename& rename : data.renames) {
    const std::string& source = rename.sourcePath;
    if (source.compare(0, path.size(), path) == 0 &&
        (source.size() == path.size() || !isPathCharacter(source[path.size()])))
      hint = "the data's " + quoted(source) + " is the attribute " + quoted(rename.attributePath);
  }
  return "no attribute " + quoted(path) + (hint.empty() ? "" : "; " + hint) + "\n";
}

}  // namespace zqrtool

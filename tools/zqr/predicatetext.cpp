#include "predicatetext.h"

#include <cstdio>

#include "filetext.h"

namespace zqrtool {
namespace {

// The language takes a line feed for a blank but not a carriage return, so
// the line ends of a file written with CR LF become plain line feeds.
void dropCarriageReturns(std::string& text) {
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') text[kept++] = text[i];
  text.resize(kept);
}

}  // namespace

bool readPredicate(const Options& options, std::string& predicate) {
  if (options.predicateFile.empty()) {
    predicate = options.predicate;
  } else if (options.predicateFile == "-") {
    char buffer[1 << 14];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
      predicate.append(buffer, n);
    dropCarriageReturns(predicate);
  } else {
    LoadError error;
    if (!readFileText(options.predicateFile, 0, predicate, error)) {
      complain(error.text());
      return false;
    }
    dropCarriageReturns(predicate);
  }
  // A file usually ends with a line end, which is no part of the predicate.
  while (!predicate.empty() && (predicate.back() == '\n' || predicate.back() == '\r'))
    predicate.pop_back();
  if (predicate.find('\0') != std::string::npos) {
    complain("the predicate holds a NUL byte");
    return false;
  }
  return true;
}

}  // namespace zqrtool

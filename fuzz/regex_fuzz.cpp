// The kernel's regular expressions with pattern and text from the input:
// compile, the leftmost-longest search, the anchored whole-text match and
// the literal prefix, which must agree with one another.
//
// Input: a flags byte (bit 0 ignores case), the pattern up to the first NUL,
// the text after it (up to its own NUL for the search, which reads C texts).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "zkernel/regex.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

unsigned char lowered(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }

bool beginsWith(std::string_view text, std::string_view prefix, bool foldsCase) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(prefix[i]);
    if (foldsCase ? lowered(a) != lowered(b) : a != b) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int flags = ZZ_REG_EXTENDED | ((data[0] & 1) != 0 ? ZZ_REG_ICASE : 0);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = rest.find('\0');
  const std::string pattern(rest.substr(0, split));
  const std::string text(split == std::string_view::npos ? "" : rest.substr(split + 1));
  const std::string cText(text.c_str());  // what the search sees

  regex_t re{};
  const int compiled = zz_regcomp(&re, pattern.c_str(), flags);
  check(compiled == 0 || compiled == ZZ_REG_BADPAT || compiled == ZZ_REG_ESIZE,
        "an unknown compile result");
  if (compiled != 0) {
    check(zz_regmatchwhole(&re, text.data(), text.size()) == ZZ_REG_BADPAT,
          "a refused pattern matches");
    zz_regfree(&re);
    return 0;
  }

  zz_regmatch_t match{};
  const int searched = zz_regexec(&re, cText.c_str(), 1, &match, 0);
  if (searched == 0)
    check(match.rm_so >= 0 && match.rm_so <= match.rm_eo &&
              static_cast<size_t>(match.rm_eo) <= cText.size(),
          "a match outside the text");
  const bool coversText =
      searched == 0 && match.rm_so == 0 && static_cast<size_t>(match.rm_eo) == cText.size();
  const bool whole = zz_regmatchwhole(&re, cText.data(), cText.size()) == 0;
  check(whole == coversText, "the anchored match and the search disagree");

  size_t length = 0;
  int foldsCase = 0;
  const char* prefix = zz_regprefix(&re, &length, &foldsCase);
  if (zz_regmatchwhole(&re, text.data(), text.size()) == 0)
    check(beginsWith(text, std::string_view(prefix, length), foldsCase != 0),
          "a whole-text match without the prefix");
  zz_regfree(&re);
  return 0;
}

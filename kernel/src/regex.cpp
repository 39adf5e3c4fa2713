// Regular expressions with the POSIX interface, on RE2.
//
// RE2 matches in linear time, which matters because patterns and the texts
// they are matched against come from outside.  Patterns are POSIX extended
// expressions; before RE2 sees them they are rewritten so that:
//  - a bracket expression follows POSIX: a backslash in it is an ordinary
//    character, ']' first is a member, "[:name:]" is one of the twelve POSIX
//    classes, "[.c.]" and "[=c=]" name the single character c;
//  - a backslash outside brackets makes the next character literal; a
//    backslash before a letter or digit (back-references, class shorthands)
//    is refused, as is a pattern ending in a backslash;
//  - ignoring case folds the ASCII letters only, as the C locale does, so a
//    byte of a multi-byte character never matches another byte.
// Every byte is one character (Latin-1 to RE2); '.' and negated brackets
// match a newline; '^' and '$' match only at the ends of the text.
#include "zkernel/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zkernel/limits.h"

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char otherCase(unsigned char c) { return static_cast<unsigned char>(c ^ 0x20); }

void appendLiteral(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x{";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
  out += '}';
}

void appendRange(std::string& out, unsigned char lo, unsigned char hi) {
  appendLiteral(out, lo);
  if (hi == lo) return;
  out += '-';
  appendLiteral(out, hi);
}

// Adds the other-case twins of the ASCII letters in lo..hi.
void appendFoldedRange(std::string& out, unsigned char lo, unsigned char hi) {
  for (auto [first, last] : {std::pair{'a', 'z'}, std::pair{'A', 'Z'}}) {
    const unsigned char from = std::max<unsigned char>(lo, static_cast<unsigned char>(first));
    const unsigned char to = std::min<unsigned char>(hi, static_cast<unsigned char>(last));
    if (from <= to) appendRange(out, otherCase(from), otherCase(to));
  }
}

bool isPosixClassName(std::string_view name) {
  for (std::string_view known : {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower",
                                 "print", "punct", "space", "upper", "xdigit"})
    if (name == known) return true;
  return false;
}

// Rewrites a POSIX extended expression into RE2's syntax (see the top of the file).
class PosixToRe2 {
 public:
  PosixToRe2(std::string_view pattern, bool ignoreCase) : in_(pattern), ignoreCase_(ignoreCase) {}

  std::optional<std::string> translate() {
    while (pos_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[pos_]);
      bool ok = true;
      if (c == '\\')
        ok = escaped();
      else if (c == '[')
        ok = bracket();
      else
        plain(c);
      if (!ok) return std::nullopt;
    }
    return std::move(out_);
  }

 private:
  bool escaped() {
    if (pos_ + 1 >= in_.size()) return false;
    const auto c = static_cast<unsigned char>(in_[pos_ + 1]);
    if (isAsciiLetter(c) || isAsciiDigit(c)) return false;
    appendLiteral(out_, c);
    pos_ += 2;
    return true;
  }

  void plain(unsigned char c) {
    ++pos_;
    if (ignoreCase_ && isAsciiLetter(c)) {
      out_ += '[';
      out_ += static_cast<char>(c);
      out_ += static_cast<char>(otherCase(c));
      out_ += ']';
    } else {
      out_ += static_cast<char>(c);
    }
  }

  // One member of a bracket expression that can end a range: a character,
  // or "[.c.]" / "[=c=]" for the single character c.
  std::optional<unsigned char> rangeEndpoint() {
    if (pos_ >= in_.size()) return std::nullopt;
    if (in_[pos_] == '[' && pos_ + 1 < in_.size() &&
        (in_[pos_ + 1] == '.' || in_[pos_ + 1] == '=')) {
      const char kind = in_[pos_ + 1];
      // Exactly one character, then the closing pair.
      if (pos_ + 4 >= in_.size() || in_[pos_ + 3] != kind || in_[pos_ + 4] != ']')
        return std::nullopt;
      const auto c = static_cast<unsigned char>(in_[pos_ + 2]);
      pos_ += 5;
      return c;
    }
    return static_cast<unsigned char>(in_[pos_++]);
  }

  bool characterClass(std::string& members) {
    const size_t nameStart = pos_ + 2;
    const size_t nameEnd = in_.find(":]", nameStart);
    if (nameEnd == std::string_view::npos) return false;
    std::string_view name = in_.substr(nameStart, nameEnd - nameStart);
    if (!isPosixClassName(name)) return false;
    if (ignoreCase_ && (name == "upper" || name == "lower")) name = "alpha";
    members += "[:";
    members += name;
    members += ":]";
    pos_ = nameEnd + 2;
    return true;
  }

  bool member(std::string& members) {
    if (in_.compare(pos_, 2, "[:") == 0) return characterClass(members);
    const std::optional<unsigned char> lo = rangeEndpoint();
    if (!lo) return false;
    unsigned char hi = *lo;
    if (pos_ + 1 < in_.size() && in_[pos_] == '-' && in_[pos_ + 1] != ']') {
      ++pos_;
      if (in_.compare(pos_, 2, "[:") == 0) return false;
      const std::optional<unsigned char> end = rangeEndpoint();
      if (!end || *end < *lo) return false;
      hi = *end;
    }
    appendRange(members, *lo, hi);
    if (ignoreCase_) appendFoldedRange(members, *lo, hi);
    return true;
  }

  bool bracket() {
    ++pos_;
    std::string members;
    const bool negated = pos_ < in_.size() && in_[pos_] == '^';
    if (negated) ++pos_;
    // A ']' right after the opening (and the '^') is a member.
    bool first = true;
    while (pos_ < in_.size() && (first || in_[pos_] != ']')) {
      if (!member(members)) return false;
      first = false;
    }
    if (pos_ >= in_.size()) return false;
    ++pos_;
    out_ += negated ? "[^" : "[";
    out_ += members;
    out_ += ']';
    return true;
  }

  std::string_view in_;
  bool ignoreCase_;
  size_t pos_ = 0;
  std::string out_;
};

RE2::Options posixOptions() {
  RE2::Options options;
  options.set_posix_syntax(true);
  options.set_longest_match(true);
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(true);  // case is folded by the rewriting
  options.set_max_mem(zk::kRegexMemoryBudget);
  options.set_log_errors(false);
  options.set_never_nl(false);
  options.set_dot_nl(true);
  options.set_one_line(true);
  options.set_perl_classes(false);
  options.set_word_boundary(false);
  return options;
}

static_assert(sizeof(regex_t) >= sizeof(void*));

// The engine lives in the first bytes of the regex_t, whichever definition of
// it is in force.
RE2* engineOf(const regex_t& re) {
  RE2* engine = nullptr;
  std::memcpy(&engine, &re, sizeof engine);  // NOLINT(bugprone-sizeof-expression): the pointer
  return engine;
}

void setEngine(regex_t& re, RE2* engine) {
  std::memcpy(&re, &engine, sizeof engine);  // NOLINT(bugprone-sizeof-expression): the pointer
}

void clearMatches(size_t nmatch, zz_regmatch_t* match) {
  if (match == nullptr) return;
  for (size_t i = 0; i < nmatch; ++i) match[i] = {-1, -1};
}

}  // namespace

int zz_regcomp(regex_t* re, const char* pattern, int flags) {
  if (re == nullptr) return ZZ_REG_BADPAT;
  *re = regex_t{};
  constexpr int kKnownFlags = ZZ_REG_EXTENDED | ZZ_REG_ICASE;
  // Only the extended syntax is provided; a basic expression would be misread.
  if (pattern == nullptr || (flags & ~kKnownFlags) != 0 || (flags & ZZ_REG_EXTENDED) == 0)
    return ZZ_REG_BADPAT;

  const std::optional<std::string> translated =
      PosixToRe2(pattern, (flags & ZZ_REG_ICASE) != 0).translate();
  if (!translated) return ZZ_REG_BADPAT;
  auto* engine = new RE2(*translated, posixOptions());
  if (!engine->ok()) {
    delete engine;
    return ZZ_REG_BADPAT;
  }
  setEngine(*re, engine);
  re->re_nsub = static_cast<size_t>(engine->NumberOfCapturingGroups());
  return 0;
}

int zz_regexec(const regex_t* re, const char* text, size_t nmatch, zz_regmatch_t* match, int) {
  clearMatches(nmatch, match);
  const RE2* engine = re != nullptr ? engineOf(*re) : nullptr;
  if (engine == nullptr) return ZZ_REG_BADPAT;
  if (text == nullptr) return ZZ_REG_NOMATCH;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return ZZ_REG_ESPACE;

  const re2::StringPiece subject(text, length);
  re2::StringPiece found;
  const bool wantsOffsets = nmatch > 0 && match != nullptr;
  if (!engine->Match(subject, 0, length, RE2::UNANCHORED, wantsOffsets ? &found : nullptr,
                     wantsOffsets ? 1 : 0))
    return ZZ_REG_NOMATCH;
  if (wantsOffsets) {
    match[0].rm_so = static_cast<int32_t>(found.data() - text);
    match[0].rm_eo = static_cast<int32_t>(found.data() - text + found.size());
  }
  return 0;
}

void zz_regfree(regex_t* re) {
  if (re == nullptr) return;
  delete engineOf(*re);
  *re = regex_t{};
}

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
//    byte of a multi-byte character never matches another byte;
//  - a repetition count is read here: one beyond what the matcher takes, or
//    too long to read, is refused as too large.  RE2 would take an
//    unreadable count for literal text and match "a{9876543210}" itself.
// A pattern beyond the matcher's limits (counts, alone or multiplied by
// nesting, past kRegexMaxRepeat, or a program past kRegexMaxProgramSize) is
// refused with ZZ_REG_ESIZE, apart from a malformed one (ZZ_REG_BADPAT), so
// that callers can tell the user why a valid pattern was not taken.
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

#include "regexprefix.h"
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

  // The translation, or nothing with refusal() saying why.
  std::optional<std::string> translate() {
    while (pos_ < in_.size()) {
      const auto c = static_cast<unsigned char>(in_[pos_]);
      bool ok = true;
      if (c == '\\')
        ok = escaped();
      else if (c == '[')
        ok = bracket();
      else if (c == '{')
        ok = interval();
      else
        plain(c);
      if (!ok) return std::nullopt;
    }
    // Checked here, not left to RE2: the translation goes inside a group of
    // zz_regcomp's, where a stray ')' or '(' would pair with its parentheses.
    if (depth_ != 0 || unbalanced_) return std::nullopt;
    return std::move(out_);
  }

  int refusal() const { return refusal_; }
  const std::string& prefix() const { return prefix_.text(); }

 private:
  // A count of digits that ends at least one number: the value, or more than
  // kRegexMaxRepeat when it is too long to read.
  int64_t count() {
    int64_t value = 0;
    while (pos_ < in_.size() && isAsciiDigit(static_cast<unsigned char>(in_[pos_]))) {
      value = std::min<int64_t>(value * 10 + (in_[pos_] - '0'), zk::kRegexMaxRepeat + 1);
      ++pos_;
    }
    return value;
  }

  // "{m}", "{m,}" or "{m,n}" is checked and copied; a '{' that starts no
  // interval stays literal text, as RE2 reads it.
  bool interval() {
    const size_t start = pos_;
    auto digitAt = [this](size_t at) {
      return at < in_.size() && isAsciiDigit(static_cast<unsigned char>(in_[at]));
    };
    if (!digitAt(pos_ + 1)) {
      plain('{');
      return true;
    }
    ++pos_;
    const int64_t low = count();
    int64_t high = low;
    if (pos_ < in_.size() && in_[pos_] == ',') {
      ++pos_;
      high = digitAt(pos_) ? count() : -1;
    }
    if (pos_ >= in_.size() || in_[pos_] != '}') {
      // Not an interval after all: the text goes on as it was.
      pos_ = start;
      plain('{');
      return true;
    }
    ++pos_;
    if (low > zk::kRegexMaxRepeat || high > zk::kRegexMaxRepeat) {
      refusal_ = ZZ_REG_ESIZE;
      return false;
    }
    if (high >= 0 && low > high) return false;
    out_.append(in_.substr(start, pos_ - start));
    prefix_.repetition();
    return true;
  }

  bool escaped() {
    if (pos_ + 1 >= in_.size()) return false;
    const auto c = static_cast<unsigned char>(in_[pos_ + 1]);
    if (isAsciiLetter(c) || isAsciiDigit(c)) return false;
    appendLiteral(out_, c);
    prefix_.literal(c);
    pos_ += 2;
    return true;
  }

  void plain(unsigned char c) {
    ++pos_;
    notePrefix(c);
    if (ignoreCase_ && isAsciiLetter(c)) {
      out_ += '[';
      out_ += static_cast<char>(c);
      out_ += static_cast<char>(otherCase(c));
      out_ += ']';
    } else {
      out_ += static_cast<char>(c);
    }
  }

  // What one unescaped character outside brackets does to the prefix.
  void notePrefix(unsigned char c) {
    switch (c) {
      case '*':
      case '?':
      case '+':
        prefix_.repetition();
        break;
      case '(':
        ++depth_;
        prefix_.close();
        break;
      case ')':
        if (--depth_ < 0) unbalanced_ = true;
        prefix_.close();
        break;
      case '|':
        if (depth_ <= 0) prefix_.topLevelAlternation();
        break;
      case '.':
      case '^':
      case '$':
      case '{':
      case '}':
        prefix_.close();
        break;
      default:
        prefix_.literal(c);
        break;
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
    prefix_.close();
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
  int refusal_ = ZZ_REG_BADPAT;
  int depth_ = 0;
  bool unbalanced_ = false;  // a ')' closed more than was open
  zk::RegexPrefix prefix_;
};

// RE2's refusals of a well-formed pattern for its size, apart from its
// refusals of malformed ones.
int refusalOf(const RE2& engine) {
  switch (engine.error_code()) {
    case RE2::ErrorRepeatSize:
    case RE2::ErrorPatternTooLarge:
      return ZZ_REG_ESIZE;
    default:
      return ZZ_REG_BADPAT;
  }
}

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

// A compiled pattern: the engine, and the prefix every whole-text match
// begins with (compared ignoring ASCII case when the pattern is).
struct Compiled {
  Compiled(const std::string& translated, std::string literalPrefix, bool ignoreCase)
      : engine(translated, posixOptions()),
        prefix(std::move(literalPrefix)),
        foldsCase(ignoreCase) {}
  RE2 engine;
  std::string prefix;
  bool foldsCase;
};

static_assert(sizeof(regex_t) >= sizeof(void*));

// The compiled pattern lives in the first bytes of the regex_t, whichever
// definition of it is in force.
Compiled* compiledOf(const regex_t& re) {
  Compiled* compiled = nullptr;
  std::memcpy(&compiled, &re, sizeof compiled);  // NOLINT(bugprone-sizeof-expression): the pointer
  return compiled;
}

void setCompiled(regex_t& re, Compiled* compiled) {
  std::memcpy(&re, &compiled, sizeof compiled);  // NOLINT(bugprone-sizeof-expression): the pointer
}

unsigned char lowered(unsigned char c) { return isAsciiLetter(c) ? (c | 0x20) : c; }

bool beginsWith(const Compiled& compiled, const char* text, size_t length) {
  const std::string& prefix = compiled.prefix;
  if (length < prefix.size()) return false;
  if (!compiled.foldsCase) return std::memcmp(text, prefix.data(), prefix.size()) == 0;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowered(static_cast<unsigned char>(text[i])) !=
        lowered(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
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

  PosixToRe2 translator(pattern, (flags & ZZ_REG_ICASE) != 0);
  const std::optional<std::string> translated = translator.translate();
  if (!translated) return translator.refusal();
  // An empty group first: RE2 (2022-06) finds nothing when an unanchored
  // search starts at a literal it took from alternatives of bytes from 0x80
  // up ("\xFE|\xFE\xFE" in Latin-1); a pattern that begins with a group has
  // no such literal.  The pattern goes in a group of its own, so that what
  // begins it still begins something ("*a" stays refused); neither group is
  // counted below.
  auto* compiled =
      new Compiled("()(" + *translated + ")", translator.prefix(), (flags & ZZ_REG_ICASE) != 0);
  const RE2& engine = compiled->engine;
  if (!engine.ok() || engine.ProgramSize() > zk::kRegexMaxProgramSize) {
    const int refusal = engine.ok() ? ZZ_REG_ESIZE : refusalOf(engine);
    delete compiled;
    return refusal;
  }
  setCompiled(*re, compiled);
  re->re_nsub = static_cast<size_t>(engine.NumberOfCapturingGroups() - 2);
  return 0;
}

int zz_regexec(const regex_t* re, const char* text, size_t nmatch, zz_regmatch_t* match, int) {
  clearMatches(nmatch, match);
  const Compiled* compiled = re != nullptr ? compiledOf(*re) : nullptr;
  if (compiled == nullptr) return ZZ_REG_BADPAT;
  const RE2& engine = compiled->engine;
  if (text == nullptr) return ZZ_REG_NOMATCH;
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return ZZ_REG_ESPACE;

  const re2::StringPiece subject(text, length);
  re2::StringPiece found;
  const bool wantsOffsets = nmatch > 0 && match != nullptr;
  if (!engine.Match(subject, 0, length, RE2::UNANCHORED, wantsOffsets ? &found : nullptr,
                    wantsOffsets ? 1 : 0))
    return ZZ_REG_NOMATCH;
  if (wantsOffsets) {
    match[0].rm_so = static_cast<int32_t>(found.data() - text);
    match[0].rm_eo = static_cast<int32_t>(found.data() - text + found.size());
  }
  return 0;
}

int zz_regmatchwhole(const regex_t* re, const char* text, size_t length) {
  const Compiled* compiled = re != nullptr ? compiledOf(*re) : nullptr;
  if (compiled == nullptr) return ZZ_REG_BADPAT;
  if (text == nullptr || !beginsWith(*compiled, text, length)) return ZZ_REG_NOMATCH;
  // Anchored at both ends and without offsets, RE2 runs its DFA once over
  // the text; an unanchored search would try every start in turn.
  const re2::StringPiece subject(text, length);
  return compiled->engine.Match(subject, 0, length, RE2::ANCHOR_BOTH, nullptr, 0) ? 0
                                                                                  : ZZ_REG_NOMATCH;
}

const char* zz_regprefix(const regex_t* re, size_t* length, int* foldsCase) {
  const Compiled* compiled = re != nullptr ? compiledOf(*re) : nullptr;
  if (length) *length = compiled ? compiled->prefix.size() : 0;
  if (foldsCase) *foldsCase = compiled && compiled->foldsCase ? 1 : 0;
  return compiled ? compiled->prefix.c_str() : "";
}

void zz_regfree(regex_t* re) {
  if (re == nullptr) return;
  delete compiledOf(*re);
  *re = regex_t{};
}

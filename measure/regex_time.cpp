// Prints how long whole-text matches take for the pattern shapes that cost a
// regular-expression matcher most (nested repetition, long alternations,
// large counted repetition, an exponential automaton) on texts of 1 KB to
// 10 MB, and the time per byte, which must not grow with the text.
//
//   zqr_regex_time [MAX_BYTES]   (default 10 MB)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zkernel/regex.h"

namespace {

struct Shape {
  const char* name;
  std::string pattern;
  std::vector<std::string> words;  // the text is drawn from these
};

std::string alternation(int members) {
  std::string pattern = "(";
  for (int i = 0; i < members; ++i) {
    if (i) pattern += '|';
    pattern += "w" + std::to_string(i);
  }
  return pattern + ")*";
}

// Random pieces of the alphabet's words, so that the text keeps the
// automaton busy rather than failing at its first bytes.
std::string textOf(size_t size, const std::vector<std::string>& words, std::mt19937& random) {
  std::string text;
  text.reserve(size + 8);
  while (text.size() < size) text += words[random() % words.size()];
  text.resize(size);
  return text;
}

double secondsFor(const regex_t& re, const std::string& text, bool& matched) {
  const auto start = std::chrono::steady_clock::now();
  matched = zz_regmatchwhole(&re, text.data(), text.size()) == 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t maxBytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : size_t{10} << 20;
  const std::vector<Shape> shapes = {
      {"nested repetition", "((a|b)*(ab)*)*c", {"a", "b"}},
      {"nested counted", "(x{1,30}){1,30}", {"x"}},
      {"alternation of 500", alternation(500), {"w1", "w22", "w333", "w499"}},
      {"counted 0..1000", "a{0,1000}b", {"a"}},
      {"counted alternation", "(a|b){0,1000}c", {"a", "b"}},
      {"exponential automaton", "(a|b)*a(a|b){20}", {"a", "b"}},
      {"largest accepted", "(a|b|ab)*a(a|b|ab){990}c", {"a", "b"}},
  };
  std::printf("%-24s %10s %12s %12s %8s\n", "shape", "bytes", "seconds", "ns/byte", "match");
  for (const Shape& shape : shapes) {
    regex_t re{};
    const int result = zz_regcomp(&re, shape.pattern.c_str(), ZZ_REG_EXTENDED);
    if (result != 0) {
      std::printf("%-24s refused (%d)\n", shape.name, result);
      continue;
    }
    std::mt19937 random(7);
    for (size_t bytes = 1024; bytes <= maxBytes; bytes *= 10) {
      const std::string text = textOf(bytes, shape.words, random);
      bool matched = false;
      secondsFor(re, text, matched);  // the DFA's states are built once
      const double seconds = secondsFor(re, text, matched);
      std::printf("%-24s %10zu %12.6f %12.1f %8s\n", shape.name, bytes, seconds,
                  seconds * 1e9 / static_cast<double>(bytes), matched ? "yes" : "no");
      std::printf("RESULT regex shape=\"%s\" bytes=%zu ns_per_byte=%.1f\n", shape.name, bytes,
                  seconds * 1e9 / static_cast<double>(bytes));
      if (seconds > 30) break;  // the next size would take ten times as long
    }
    zz_regfree(&re);
  }
  return 0;
}

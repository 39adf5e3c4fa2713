// Prints the time and heap a predicate's setup takes for texts of 1 KB to
// 10 MB of every shape (long names, long strings, many comparisons, deep
// negation, long arithmetic, balanced trees), so that the growth with the
// length can be read off: it must be proportional.  Shapes the limits refuse
// (a name or literal past the lexer's buffer, a tree past the depth limit)
// are refused in time proportional to the text read up to the refusal.
//
//   zqr_parse_sizes [MAX_BYTES]   (default 10 MB)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qr/zqrSetup.h"
#include "zkernel/store.h"

namespace {

struct Shape {
  const char* name;
  std::function<std::string(size_t)> make;  // a text of about that many bytes
};

std::string repeatedUntil(size_t bytes, const std::string& head, const std::string& part,
                          const std::string& tail) {
  std::string text = head;
  while (text.size() + tail.size() < bytes) text += part;
  return text + tail;
}

// ((c || c) || (c || c)) ... nested to about the size asked for.
std::string balanced(size_t bytes) {
  std::string text = "i == 1";
  while (text.size() * 2 + 8 <= bytes) text = "(" + text + ") || (" + text + ")";
  return text;
}

size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t maxBytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : size_t{10} << 20;
  zk::Store& store = zk::Store::instance();
  const uint32_t type = store.defineClass("Item", {{"i", ztiInt32}, {"s", ztiChar, 32}});

  const std::vector<Shape> shapes = {
      {"long name", [](size_t n) { return std::string(n - 5, 'a') + " == 1"; }},
      {"long string", [](size_t n) { return "s == \"" + std::string(n - 7, 'x') + "\""; }},
      {"many comparisons", [](size_t n) { return repeatedUntil(n, "i == 1", " && i == 1", ""); }},
      {"deep not", [](size_t n) { return repeatedUntil(n, "", "!", "i == 1"); }},
      {"long arithmetic", [](size_t n) { return repeatedUntil(n, "i", " + 1", " == 1"); }},
      {"balanced tree", balanced},
  };
  std::printf("%-18s %10s %8s %12s %12s %12s\n", "shape", "bytes", "result", "seconds", "ns/byte",
              "heap bytes");
  for (const Shape& shape : shapes) {
    for (size_t bytes = 1024; bytes <= maxBytes; bytes *= 10) {
      const std::string text = shape.make(bytes);
      const size_t before = heapInUse();
      const auto start = std::chrono::steady_clock::now();
      size_t during = 0;
      int accepted = 0;
      {
        zqrQueryForQR query;
        accepted = query.setup(text.c_str(), type, nullptr);
        during = heapInUse();
      }
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double perByte = seconds * 1e9 / static_cast<double>(text.size());
      const long long heap = static_cast<long long>(during) - static_cast<long long>(before);
      std::printf("%-18s %10zu %8s %12.6f %12.1f %12lld\n", shape.name, text.size(),
                  accepted ? "accepted" : "refused", seconds, perByte, heap);
      std::printf("RESULT parse shape=\"%s\" bytes=%zu accepted=%d ns_per_byte=%.1f heap=%lld\n",
                  shape.name, text.size(), accepted, perByte, heap);
    }
  }
  return 0;
}

#include "progress.h"

#include <cstdio>

namespace zqrtool {

void Progress::draw(size_t records) {
  std::fprintf(stderr, "\rzqr: %s: %zu records", what_.c_str(), records);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  // Erase the line so that what follows starts on a clean one.
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace zqrtool

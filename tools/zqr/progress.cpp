/*
 * Keeps one status line on standard error, redrawn in place by a carriage return and an escape
 * that clears what a longer earlier line left behind.
 */
#include "progress.h"

#include <cstdio>

namespace zqrtool {

void Progress::draw(size_t records) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
  std::fprintf(stderr, "\rzqr: %s: ", what_.c_str());
  // The percentage is left out when the total is zero or already exceeded; 50 of 200 records shows
  // 25%.
  if (total_ > 0 && records <= total_)
    std::fprintf(stderr, "%3.0f%%, ",
                 100.0 * static_cast<double>(records) / static_cast<double>(total_));
  std::fprintf(stderr, "%zu records, %.0f records/s\x1b[K", records, rate);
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

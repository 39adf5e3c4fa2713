// The line that tells a user at a terminal how far a long load has come:
// the share of the records done (when their number is known) and the rate.
// Shown on a terminal unless --no-progress, and also elsewhere with
// --progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zqrtool {

class Progress {
 public:
  // total: the number of records the pass goes through, 0 when unknown.
  Progress(std::string what, bool enabled, size_t total = 0)
      : what_(std::move(what)),
        enabled_(enabled),
        total_(total),
        start_(std::chrono::steady_clock::now()) {}
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Called for every record; redraws now and then.
  void advance(size_t records) {
    if (enabled_ && records % every == 0) draw(records);
  }
  void finish();

 private:
  static constexpr size_t every = 1 << 16;
  void draw(size_t records);

  std::string what_;
  bool enabled_;
  size_t total_;
  std::chrono::steady_clock::time_point start_;
  bool drawn_ = false;
};

}  // namespace zqrtool

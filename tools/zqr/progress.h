// The line that tells a user at a terminal how far a long load has come.
#pragma once

#include <cstddef>
#include <string>

namespace zqrtool {

class Progress {
 public:
  Progress(std::string what, bool enabled) : what_(std::move(what)), enabled_(enabled) {}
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
  bool drawn_ = false;
};

}  // namespace zqrtool

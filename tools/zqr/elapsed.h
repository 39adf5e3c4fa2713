// The seconds since a moment, for the figures that --stats shows.
#pragma once

#include <chrono>

namespace zqrtool {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zqrtool

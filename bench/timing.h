// Wall-clock timing: the best of several runs, since on a shared machine the
// fastest run is the one least disturbed by others.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

namespace bench {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs job `runs` times (at least once) and returns its shortest time in seconds.
template <class Job>
double bestOf(unsigned runs, Job&& job) {
  double best = std::numeric_limits<double>::infinity();
  for (unsigned i = 0; i < std::max(1U, runs); ++i) {
    auto start = std::chrono::steady_clock::now();
    job();
    best = std::min(best, secondsSince(start));
  }
  return best;
}

}  // namespace bench

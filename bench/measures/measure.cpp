/*
 * Looks up engines by name for the measures and lists the thread counts to try.
 */
#include "measures/measure.h"

#include <algorithm>

namespace bench {

Engine* Bench::engine(const std::string& name) const {
  for (Engine* e : engines)
    if (e->name() == name) return e;
  return nullptr;
}

std::vector<unsigned> threadCounts(unsigned cores) {
  std::vector<unsigned> counts;
  // Six cores give 1, 2, 4, 6; four give 1, 2, 4.
  for (unsigned n : {1U, 2U, 4U, 8U, cores})
    if (n <= cores && std::find(counts.begin(), counts.end(), n) == counts.end())
      counts.push_back(n);
  std::sort(counts.begin(), counts.end());
  return counts;
}

}  // namespace bench

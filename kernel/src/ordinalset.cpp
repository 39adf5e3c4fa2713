#include "ordinalset.h"

#include <algorithm>

namespace zk {

// Whole groups of 2^18 ordinals, so that every level has a word for each bit
// of the level above it.
void OrdinalSet::reserve(uint64_t objects) {
  if (objects <= capacity_) return;
  const uint64_t groups = (objects + (uint64_t{1} << 18) - 1) >> 18;
  bits_.resize(groups << 12, 0);
  words_.resize(groups << 6, 0);
  groups_.resize(groups, 0);
  capacity_ = groups << 18;
}

void OrdinalSet::settleBeyond() {
  std::sort(beyond_.begin(), beyond_.end());
  beyond_.erase(std::unique(beyond_.begin(), beyond_.end()), beyond_.end());
}

}  // namespace zk

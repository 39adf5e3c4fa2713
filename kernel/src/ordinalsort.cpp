#include "ordinalsort.h"

#include <algorithm>
#include <bit>

#include "storeimpl.h"

namespace zk {
namespace {

// Digits of at most this many bits: the counts of one pass (8 KB) stay in the
// first-level cache, and a million ordinals take two passes.
constexpr unsigned kMostDigitBits = 11;

}  // namespace

void sortByOrdinal(std::vector<zpiHandle<zzObj>>& handles, std::vector<zpiHandle<zzObj>>& scratch) {
  if (handles.size() < 2) return;
  // The digits cover the largest ordinal present, not the class's size, so
  // that no ordinal is sorted on part of its bits.
  uint64_t largest = 0;
  for (zpiHandle<zzObj> h : handles) largest = std::max(largest, idOf(h) & ordinalMask);
  const auto bits = static_cast<unsigned>(std::max<uint64_t>(1, std::bit_width(largest)));
  const unsigned passes = (bits + kMostDigitBits - 1) / kMostDigitBits;
  const unsigned digitBits = (bits + passes - 1) / passes;
  const uint64_t digitMask = (uint64_t{1} << digitBits) - 1;
  scratch.resize(handles.size());
  uint32_t counts[uint64_t{1} << kMostDigitBits];
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned shift = pass * digitBits;
    std::fill(counts, counts + digitMask + 1, 0U);
    for (zpiHandle<zzObj> h : handles) ++counts[(idOf(h) >> shift) & digitMask];
    uint32_t sum = 0;
    for (uint64_t d = 0; d <= digitMask; ++d) {
      const uint32_t count = counts[d];
      counts[d] = sum;
      sum += count;
    }
    for (zpiHandle<zzObj> h : handles) scratch[counts[(idOf(h) >> shift) & digitMask]++] = h;
    handles.swap(scratch);
  }
  handles.erase(std::unique(handles.begin(), handles.end()), handles.end());
}

}  // namespace zk

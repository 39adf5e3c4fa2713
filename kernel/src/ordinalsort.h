// A few candidates of a large class put in creation order by sorting them.
// The ordering set (ordinalset.h) costs a step per word of its bitmap that a
// candidate lies in, a miss on a line of a bitmap as large as the class over
// eight; for a range of a few per cent of the class or less, two or three
// passes of a radix sort over the candidates alone cost less (951 of a
// million: 3.6 to 5.3 us against 5.6 to 8.4; 9963: 40 against 72).
#pragma once

#include <cstdint>
#include <vector>

#include "zkernel/objects.h"

namespace zk {

// Whether n candidates of a class of that many objects are few enough that
// sorting them beats the ordering set.  At 5 % they cost the same.
inline bool fewEnoughToSort(uint64_t n, uint64_t objects) { return n * 32 < objects; }

// Sorts handles of one class by ordinal, ascending, and drops repeats (an
// index read from a damaged file may hold one), as draining the ordering set
// does.  scratch: room the sort may use, kept by the caller between sorts.
void sortByOrdinal(std::vector<zpiHandle<zzObj>>& handles, std::vector<zpiHandle<zzObj>>& scratch);

}  // namespace zk

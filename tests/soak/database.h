// The soak over a database file: threads of this process read one snapshot
// of it, opened read-only, while another process loads more items into it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soak {

struct DatabaseSoak {
  size_t rounds = 0;              // snapshots opened, one after the other
  size_t predicates = 0;          // answered by the threads
  size_t disagreements = 0;       // with one thread's answers on the same snapshot
  size_t damagedSnapshots = 0;    // object counts or values no whole load leaves
  uint64_t fewest = 0, most = 0;  // objects in the snapshots seen
  size_t loads = 0;               // committed by the other process
  bool loaderFailed = false;
};

// Makes a database of soak::makeWorld's items, starts `self --load` on it,
// and reads snapshots with `threads` threads until `seconds` have passed.
DatabaseSoak soakDatabase(double seconds, unsigned threads, const char* self);

// The other process: loads of a few hundred items each, spread over
// `seconds`, until the database holds some tens of thousands.  0 when every
// load committed.
int runLoader(const char* path, double seconds);

}  // namespace soak

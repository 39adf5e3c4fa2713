// What the soak's threads work on: a class of items whose values follow
// from each item's ordinal (so that another process can add more of them
// and a reader can tell every value it sees), random predicates over it, and
// one predicate's answers reduced to a digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zkernel/objects.h"
#include "zkernel/store.h"

namespace soak {

constexpr size_t kObjects = 3000;

struct World {
  uint32_t type = 0;
  std::vector<zpiHandle<zzObj>> objects;
};

// The item class with kObjects items and indexes on x, name and price.
World makeWorld();
// The class of items, in a store that has none yet.
uint32_t defineItems(zk::Store& store);
// Gives an item the values of the ordinal-th one; false if a write failed.
bool fillItem(zk::Store& store, uint32_t type, zpiHandle<zzObj> object, uint64_t ordinal);
// Whether an item holds the values of its ordinal (x and name are read).
bool holdsItsValues(const zk::Store& store, uint32_t type, zpiHandle<zzObj> object,
                    uint64_t ordinal);

// The text of the seed's predicate: mostly valid, one in six broken.
std::string predicateOf(uint64_t seed);

// What one predicate answered, reduced to a number that any difference
// changes.
struct Answer {
  uint64_t seed = 0;
  uint64_t digest = 0;
  bool broken = false;  // the batch form or the key disagreed with the objects
};
Answer answer(const World& world, uint64_t seed);

// Sends this thread's error reports nowhere.
void quiet();

}  // namespace soak

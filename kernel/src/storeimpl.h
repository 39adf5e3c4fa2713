// Kernel-private view of the store's objects for the other kernel parts.
#pragma once

#include <cstdint>

#include "zkernel/objects.h"

namespace zk {

// The object's place in the sequence of objects created by the store: later
// objects have larger ordinals, so sorting by it gives creation order.
uint64_t creationOrdinal(const zzObj* object);

}  // namespace zk

// The kernel's persistent store region: objects placed in it answer true to
// zpiIsStorePers, and the arrays inside them keep their elements in
// persistent storage.  Switches that make persistent storage fail are for tests.
#pragma once

#include <cstddef>

#include "zkernel/export.h"

namespace zk {

// Zeroed, 16-byte aligned room for an object in the region, or null when the
// region is full or size is 0.
ZK_EXPORT void* persistentAllocate(size_t size);
// Gives back what persistentAllocate gave, with the persistent storage of the
// arrays inside it.  The object must have been destroyed; null is ignored.
ZK_EXPORT void persistentFree(void* object);

// As when the store is opened again: every array that has storage must be
// opened before its elements are reached.
ZK_EXPORT void closePersistentArrays();
// The persistent arrays the store holds (those with storage and those without).
ZK_EXPORT size_t persistentArrayCount();

// The next count preparations for change (zpiUpdateVArray) fail.
ZK_EXPORT void failPersistentUpdates(int count = 1);
// The next count creations or resizings of persistent storage fail.
ZK_EXPORT void failPersistentResizes(int count = 1);
ZK_EXPORT void resetPersistentFailures();

}  // namespace zk

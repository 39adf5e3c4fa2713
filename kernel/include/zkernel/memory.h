// The kernel's heap helpers, with fault injection for tests.
#pragma once

#include <cstddef>

#include "zkernel/export.h"

extern "C" {
// A heap copy of text, or null for null text or when the allocation fails.
ZK_EXPORT char* zz_strdup(const char* text);
ZK_EXPORT void zosFree(void* block);
ZK_EXPORT void* zpiMalloc(size_t size);
ZK_EXPORT void zpiFree(void* block);
// While false, arrays leave their storage alone when destroyed (process exit).
ZK_EXPORT extern bool zosvMallocEnabled;
}

namespace zk {
// Makes allocations of the kernel's heap helpers fail: the next `count` of
// them after `skip` successful ones.  Per process; tests only.
ZK_EXPORT void failAllocations(int count, int skip = 0);
ZK_EXPORT void resetAllocationFailures();
}  // namespace zk

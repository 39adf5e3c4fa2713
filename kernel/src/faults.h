// Fault injection shared by the kernel's heap helpers.
#pragma once

namespace zk {
// True when the allocation about to be made must fail (see failAllocations).
bool allocationShouldFail();
}  // namespace zk

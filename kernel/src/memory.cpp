// The kernel's heap helpers, with fault injection for tests.
#include "zkernel/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "faults.h"

// Wraps malloc and free so that tests can make chosen allocations fail. One process-wide pair of
// counters, set through zk::failAllocations, decides whether zz_strdup or zpiMalloc returns null
// before it reaches malloc. Blocks from both come from malloc, so either free function here
// releases them.
bool zosvMallocEnabled = true;

namespace {

class AllocationFaults {
 public:
  void arm(int count, int skip) {
    std::lock_guard lock(mutex_);
    failures_ = count > 0 ? count : 0;
    skips_ = skip > 0 ? skip : 0;
    armed_.store(failures_ > 0);
  }

  bool nextShouldFail() {
    // Unarmed, the common case, costs no lock.
    if (!armed_.load()) return false;
    std::lock_guard lock(mutex_);
    // Another thread may have used the last failure between the unlocked test and this lock.
    if (failures_ == 0) return false;
    // Skips run out before failures start: after arm(2, 1) the first request succeeds, the next
    // two fail, and the fourth finds armed_ false.
    if (skips_ > 0) {
      --skips_;
      return false;
    }
    --failures_;
    armed_.store(failures_ > 0);
    return true;
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> armed_{false};
  int failures_ = 0;
  int skips_ = 0;
};

AllocationFaults& faults() {
  static AllocationFaults instance;
  return instance;
}

}  // namespace

namespace zk {
bool allocationShouldFail() { return faults().nextShouldFail(); }
void failAllocations(int count, int skip) { faults().arm(count, skip); }
void resetAllocationFailures() { faults().arm(0, 0); }
}  // namespace zk

char* zz_strdup(const char* text) {
  // A null text returns before the fault check, so it uses up no skip or failure.
  if (text == nullptr || zk::allocationShouldFail()) return nullptr;
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void zosFree(void* block) { std::free(block); }

void* zpiMalloc(size_t size) {
  if (zk::allocationShouldFail()) return nullptr;
  // A zero-byte request still yields a block, so null always means failure.
  return std::malloc(size != 0 ? size : 1);
}

void zpiFree(void* block) { std::free(block); }

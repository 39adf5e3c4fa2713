// Mutexes and per-thread kernel state.
#include "zkernel/threads.h"

#include <mutex>

#include "relax.h"
#include "zkernel/limits.h"

struct zosMutex {
  std::mutex mutex;
};

void zosMutexConstruct(zosMutex** mutex) {
  if (mutex != nullptr) *mutex = new zosMutex;
}

// A locker that finds the mutex held tries again for a while before it
// sleeps: the kernel's mutexes guard short stretches (a parse of a few
// microseconds), and the helping threads of a query reach them at once, so
// sleeping would cost each waiter a wake-up far longer than its wait.
void zosMutexLock(zosMutex* mutex) {
  if (mutex == nullptr) return;
  for (unsigned tries = 0; tries < zk::kMutexSpinTries; ++tries) {
    if (mutex->mutex.try_lock()) return;
    zk::relax();
  }
  mutex->mutex.lock();
}

void zosMutexUnlock(zosMutex* mutex) {
  if (mutex != nullptr) mutex->mutex.unlock();
}

void zosMutexDestruct(zosMutex** mutex) {
  if (mutex == nullptr) return;
  delete *mutex;
  *mutex = nullptr;
}

namespace {
thread_local zcmSession currentSession{nullptr, 0};
}

void* zosThreadVariableGet(zosThreadVariable which) {
  return which == zcmSessionCurrent ? &currentSession : nullptr;
}

void zzNullErrorHandler(int, const zzError&) {}

// Mutexes and per-thread kernel state.
#include "zkernel/threads.h"

#include <mutex>

struct zosMutex {
  std::mutex mutex;
};

void zosMutexConstruct(zosMutex** mutex) {
  if (mutex != nullptr) *mutex = new zosMutex;
}

void zosMutexLock(zosMutex* mutex) {
  if (mutex != nullptr) mutex->mutex.lock();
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

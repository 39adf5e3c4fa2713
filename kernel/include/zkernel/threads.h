// Mutexes and per-thread kernel state.
#pragma once

#include "zkernel/export.h"

struct zzError;

extern "C" {

struct zosMutex;  // opaque; made by zosMutexConstruct

ZK_EXPORT void zosMutexConstruct(zosMutex** mutex);
ZK_EXPORT void zosMutexLock(zosMutex* mutex);
ZK_EXPORT void zosMutexUnlock(zosMutex* mutex);
ZK_EXPORT void zosMutexDestruct(zosMutex** mutex);

// Receives every error signalled on a thread (zzSignal).
using zzErrorHandler = void (*)(int level, const zzError& error);

// The kernel's state of one thread.
struct zcmSession {
  zzErrorHandler errorHandler;   // null: the kernel's recording handler
  unsigned char errorsSilenced;  // a one-byte flag of the error state
};

enum zosThreadVariable : int { zcmSessionCurrent = 1 };

// The calling thread's own variable; for zcmSessionCurrent its zcmSession.
ZK_EXPORT void* zosThreadVariableGet(zosThreadVariable which);

// A handler that drops what it receives.
ZK_EXPORT void zzNullErrorHandler(int level, const zzError& error);
}

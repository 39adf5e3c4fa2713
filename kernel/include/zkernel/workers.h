// The kernel's worker threads: made when a caller first asks for them, kept
// for the life of the process and shared by every caller, so that a query on
// several threads pays for waking threads, not for starting them.
#pragma once

#include <cstddef>
#include <functional>

#include "zkernel/export.h"

namespace zk {

// Runs help on up to `helpers` workers at once while the calling thread runs
// work, and returns once every one of them has returned: help may use what
// lives on the caller's stack.  Workers that have not begun help by the time
// work returns do not run it at all, so work must be able to finish alone
// and help must expect to find the work done; so must both when the system
// would not start another thread.  Returns how many workers ran help.  Each worker starts help with
// the kernel's per-thread state of a new thread (its session and error contexts).  An exception
// thrown by work or by any help is rethrown here, after all have returned (work's first).  Callers
// on any number of threads may run at once, a worker's help among them: no caller waits for a busy
// worker.
ZK_EXPORT unsigned runBeside(unsigned helpers, const std::function<void()>& help,
                             const std::function<void()>& work);

// While a worker runs help: its place among the helpers of that runBeside,
// from 1 (the first woken) to the helpers it ran with; 0 on a thread that
// runs no help, such as the caller of runBeside (a help that is itself a
// caller still sees its own place).  A caller that asks for as many
// helpers again gets the same workers in the same places while they are
// idle, which lets it give each place the same part of its work every time.
ZK_EXPORT unsigned helperPlace();

// The workers the pool has made so far in this process: at most the most
// helpers its callers have asked for at one time.
ZK_EXPORT size_t pooledWorkers();

}  // namespace zk

// Process set-up and the component registry.
#pragma once

#include "zkernel/export.h"

extern "C" {

using zcmTeardownFunction = void (*)();
using zcmComponentFunction = void (*)();

// Safe to call any number of times, from any thread.
ZK_EXPORT void zpiProcessInit();

ZK_EXPORT bool zcmIsComponentRegistered(int componentIndex);
ZK_EXPORT void zcmProcessInit();
// Registers a component with the function the kernel calls when it tears its
// components down.  The last four arguments are kept but not used.
ZK_EXPORT void zcmComponentRegister(int componentIndex, zcmTeardownFunction teardown, int reserved,
                                    zcmComponentFunction f1, zcmComponentFunction f2,
                                    zcmComponentFunction f3);
// Calls the teardown of every registered component (in the reverse order of
// registration) and unregisters it.
ZK_EXPORT void zcmTeardownComponents();
}

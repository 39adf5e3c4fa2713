// The stand-in kernel's export macro: everything else in libzkernel is hidden.
#pragma once

#define ZK_EXPORT __attribute__((visibility("default")))

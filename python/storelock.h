// The kernel has one object store per process, which any number of threads
// may read at once but only one may change (loading, removing).  The
// module's calls run without the GIL, so they take this lock: shared for a
// scan, exclusive for a load.
#pragma once

#include <shared_mutex>

namespace zqrpy {

inline std::shared_mutex& storeLock() {
  static std::shared_mutex lock;
  return lock;
}

}  // namespace zqrpy

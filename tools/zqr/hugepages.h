// Large buffers that a load fills once from start to end (the input's text,
// the value log) take a page fault per 4 KiB page touched, which costs more
// than the parse on a busy machine; transparent huge pages take one per
// 2 MiB where the system allows them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zqrtool {

// Asks for huge pages over the whole 2 MiB pages inside [data, data+size),
// before they are first touched.  Only a hint: nothing changes where the
// system declines.
inline void preferHugePages(const void* data, size_t size) {
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin,
            MADV_HUGEPAGE);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace zqrtool

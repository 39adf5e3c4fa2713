// zzVArray<T>: the kernel's variable-size array of 16-byte elements, on the
// heap or, for an array that lies in a persistent store, in persistent storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zkernel/errors.h"
#include "zkernel/export.h"
#include "zkernel/memory.h"

extern "C" {
// True when address lies in a persistent store region.
ZK_EXPORT bool zpiIsStorePers(const void* address);
}

template <class T>
class zzVArray {
 public:
  zzVArray();
  zzVArray(const zzVArray& other);
  zzVArray& operator=(const zzVArray& other);
  ~zzVArray();

  uint32_t size() const;
  T& operator[](uint32_t index);
  const T& operator[](uint32_t index) const;
  // 1 on success, 0 when the storage cannot be changed.
  int resize(uint32_t count);

 private:
  void* block_;
};

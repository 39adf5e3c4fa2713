// zzVArray<T>: the kernel's variable-size array of 16-byte elements, on the
// heap or, for an array that lies in a persistent store, in persistent storage.
//
// The array refers to one block, or to nothing while it is empty:
// - heap block: an 8-byte header (byte 0 is 0, bytes 4..7 the element count),
//   then the elements;
// - persistent array: a descriptor whose byte 0 is not 0, with its state at
//   offset 2 (see zpiVArrayNoStorage, zpiVArrayClosed) and, at offset 16, the
//   data block: the element count, then the elements from offset 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "zkernel/errors.h"
#include "zkernel/export.h"
#include "zkernel/memory.h"

// States of a persistent array.
inline constexpr uint16_t zpiVArrayNoStorage = 65535;  // no data block yet
inline constexpr uint16_t zpiVArrayClosed = 65534;     // zpiOpenVArray before use

extern "C" {
// True when address lies in a persistent store region.
ZK_EXPORT bool zpiIsStorePers(const void* address);

// The descriptor the persistent store holds for the array member at member,
// or null; a persistent array that is constructed takes it over.
ZK_EXPORT void* zpiStoredVArray(const void* member);
// Gives the array member at *member a data block for count elements and
// opens it, making a descriptor when *member is null.  1 on success.
ZK_EXPORT int zpiNewVArray(void** member, uint32_t count, uint32_t elementSize);
// Makes a closed array's data reachable.  1 on success.
ZK_EXPORT int zpiOpenVArray(void* array, void* reserved);
// Resizes the data block, keeping the leading elements.  1 on success.
ZK_EXPORT int zpiResizeVArray(void* array, uint32_t count, uint32_t elementSize);
// Prepares the array for a change.  1 on success.
ZK_EXPORT int zpiUpdateVArray(void* array);
// Gives back the data block; the array is left without storage.
ZK_EXPORT void zpiDeleteVArray(void* array);

// The heap block for newCount elements, keeping the leading ones: block
// itself, a new block (block is then released) or, for 0, null.  Null for a
// growth that cannot be had, with block unchanged; shrinking always succeeds.
ZK_EXPORT void* zpiResizeHeapVArray(void* block, uint32_t oldCount, uint32_t newCount,
                                    uint32_t elementSize);

// Reports an index outside an array and returns zeroed scratch storage of
// zpiBadIndexScratchSize bytes to stand for the element.
ZK_EXPORT void* zpiBadArrayIndex(uint32_t count, uint32_t index);
}

inline constexpr size_t zpiBadIndexScratchSize = 64;

// Signalled for an index outside an array.
ZK_EXPORT extern const zzError zpieBadArrayIndex;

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
  static_assert(sizeof(T) <= zpiBadIndexScratchSize);
  static_assert(alignof(T) <= 8);
  static constexpr uint32_t elementSize = sizeof(T);
  static constexpr size_t elementsOffset = 8;

  // Where the count and the elements of the current block lie: the heap
  // block's header holds the count at 4, a persistent data block at 0.
  struct Storage {
    unsigned char* base = nullptr;
    size_t countOffset = 0;

    explicit operator bool() const { return base != nullptr; }
    uint32_t count() const {
      uint32_t count = 0;
      std::memcpy(&count, base + countOffset, sizeof count);
      return count;
    }
    void setCount(uint32_t count) const { std::memcpy(base + countOffset, &count, sizeof count); }
    T* elements() const { return std::launder(reinterpret_cast<T*>(base + elementsOffset)); }
    void* slot(uint32_t index) const { return base + elementsOffset + size_t{elementSize} * index; }
    // Last element first, as the elements were built.
    void destroy(uint32_t from, uint32_t to) const {
      for (uint32_t i = to; i > from; --i) elements()[i - 1].~T();
    }
    void initialise(uint32_t from, uint32_t to) const {
      for (uint32_t i = from; i < to; ++i) new (slot(i)) T();
    }
  };
  static constexpr size_t heapCountOffset = 4;
  static constexpr size_t persistentCountOffset = 0;

  bool inPersistentStore() const { return zpiIsStorePers(this); }
  bool refersToPersistent() const {
    return block_ ? *static_cast<const unsigned char*>(block_) != 0 : inPersistentStore();
  }
  uint16_t persistentState() const;
  // The data block of a persistent array, opened first when it is closed;
  // empty when it has none.
  Storage persistentStorage() const;
  Storage heapStorage() const { return {static_cast<unsigned char*>(block_), heapCountOffset}; }
  Storage storage() const;
  T& elementAt(uint32_t index) const;
  int resizePersistent(uint32_t oldCount, uint32_t count);
  int resizeHeap(uint32_t oldCount, uint32_t count);
  void copyFrom(const zzVArray& other);

  void* block_;
};

template <class T>
zzVArray<T>::zzVArray() : block_(nullptr) {
  // An array inside the persistent store refers to what the store holds for it.
  if (inPersistentStore()) block_ = zpiStoredVArray(&block_);
}

template <class T>
zzVArray<T>::zzVArray(const zzVArray& other) : block_(nullptr) {
  zzWithErrorContext context("zzVArray(T)::zzVArray(T)(<varray>)");
  if (inPersistentStore()) block_ = zpiStoredVArray(&block_);
  copyFrom(other);
}

template <class T>
void zzVArray<T>::copyFrom(const zzVArray& other) {
  const uint32_t count = other.size();
  if (count == 0) return;
  Storage data;
  if (inPersistentStore()) {
    if (!zpiNewVArray(&block_, count, elementSize)) return;
    data = persistentStorage();
  } else {
    void* block = zpiMalloc(elementsOffset + size_t{elementSize} * count);
    if (block) std::memset(block, 0, elementsOffset);
    block_ = block;
    data = heapStorage();
  }
  // Storage that cannot be had leaves the copy empty.
  if (!data) return;
  data.setCount(count);
  data.initialise(0, count);
  for (uint32_t i = 0; i < count; ++i) data.elements()[i] = other.elementAt(i);
}

template <class T>
zzVArray<T>& zzVArray<T>::operator=(const zzVArray& other) {
  if (this == &other) return *this;
  zzWithErrorContext context("zzVArray(T)::operator=(<varray>)");
  const uint32_t count = other.size();
  if (!resize(count)) return *this;
  for (uint32_t i = 0; i < count; ++i) elementAt(i) = other.elementAt(i);
  return *this;
}

template <class T>
zzVArray<T>::~zzVArray() {
  // At process exit the heap may already be gone.
  if (!zosvMallocEnabled || !block_) return;
  if (!refersToPersistent()) {
    const Storage data = heapStorage();
    data.destroy(0, data.count());
    zpiFree(block_);
    block_ = nullptr;
    return;
  }
  if (persistentState() == zpiVArrayNoStorage) return;
  zzWithErrorContext context("zzVArray(T)::~zzVArray(T)()");
  if (const Storage data = persistentStorage()) data.destroy(0, data.count());
  zpiDeleteVArray(block_);
}

template <class T>
typename zzVArray<T>::Storage zzVArray<T>::storage() const {
  if (!block_) return {};
  return refersToPersistent() ? persistentStorage() : heapStorage();
}

template <class T>
uint32_t zzVArray<T>::size() const {
  const Storage data = storage();
  return data ? data.count() : 0;
}

template <class T>
T& zzVArray<T>::operator[](uint32_t index) {
  zzWithErrorContext context("zzVArray(T)::operator[]");
  return elementAt(index);
}

template <class T>
const T& zzVArray<T>::operator[](uint32_t index) const {
  zzWithErrorContext context("zzVArray(T)::operator[]");
  return elementAt(index);
}

template <class T>
T& zzVArray<T>::elementAt(uint32_t index) const {
  const Storage data = storage();
  const uint32_t count = data ? data.count() : 0;
  if (index < count) return data.elements()[index];
  return *new (zpiBadArrayIndex(count, index)) T();
}

template <class T>
int zzVArray<T>::resize(uint32_t count) {
  zzWithErrorContext context("zzVArray(T)::resize()");
  const uint32_t oldCount = size();
  const bool persistent = refersToPersistent();
  if (persistent && !zpiUpdateVArray(block_)) {
    zzSignal(2, zpieUpdateVArray, nullptr);
    return 0;
  }
  if (count == oldCount) return 1;
  if (count < oldCount) storage().destroy(count, oldCount);
  return persistent ? resizePersistent(oldCount, count) : resizeHeap(oldCount, count);
}

template <class T>
int zzVArray<T>::resizePersistent(uint32_t oldCount, uint32_t count) {
  if (count == 0) {
    if (block_) zpiDeleteVArray(block_);
    return 1;
  }
  const bool made = (!block_ || persistentState() == zpiVArrayNoStorage)
                        ? zpiNewVArray(&block_, count, elementSize)
                        : zpiResizeVArray(block_, count, elementSize);
  const Storage data = persistentStorage();
  if (!made || !data) {
    // The elements beyond count are gone already: the count must not promise them.
    if (data && count < oldCount) data.setCount(count);
    return 0;
  }
  data.setCount(count);
  if (count > oldCount) data.initialise(oldCount, count);
  return 1;
}

template <class T>
int zzVArray<T>::resizeHeap(uint32_t oldCount, uint32_t count) {
  void* block = zpiResizeHeapVArray(block_, oldCount, count, elementSize);
  if (!block && count > 0) return 0;
  block_ = block;
  if (count == 0) return 1;
  const Storage data = heapStorage();
  data.base[0] = 0;
  data.setCount(count);
  if (count > oldCount) data.initialise(oldCount, count);
  return 1;
}

template <class T>
uint16_t zzVArray<T>::persistentState() const {
  uint16_t state = 0;
  std::memcpy(&state, static_cast<const unsigned char*>(block_) + 2, sizeof state);
  return state;
}

template <class T>
typename zzVArray<T>::Storage zzVArray<T>::persistentStorage() const {
  if (!block_) return {};
  const uint16_t state = persistentState();
  if (state == zpiVArrayNoStorage) return {};
  if (state == zpiVArrayClosed && !zpiOpenVArray(block_, nullptr)) return {};
  void* data = nullptr;
  std::memcpy(&data, static_cast<const unsigned char*>(block_) + 16, sizeof data);
  return {static_cast<unsigned char*>(data), persistentCountOffset};
}

// The memory of a batch program's columns, kept by each thread for its next
// program.  Every query on a thread compiles a program of its own on its
// first batch; with columns fresh from the heap, the pages freed by the last
// query (glibc hands them back to the system once enough lies free at the
// top of a thread's heap) fault in again, and a query's helping thread pays
// that on its first batch, a sizeable part of its share of a short query.  A
// program's columns go back to the thread that frees them, by size, and the
// next program on that thread takes them from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

// Returns the bytes of a column taken from zqrTakeColumnBytes to the calling
// thread's store of them, or to the heap once the store holds enough.
struct zqrColumnRelease {
  void operator()(void* bytes) const noexcept;
};

template <class T>
using zqrColumn = std::unique_ptr<T[], zqrColumnRelease>;

// Zeroed bytes for a column, from the calling thread's store when it has a
// block of that size, else from the heap (std::bad_alloc when it has none).
// The block remembers its size.
void* zqrTakeColumnBytes(size_t bytes);

// A zeroed column of capacity entries, so that an entry of an object that
// was never selected is still a defined number.
template <class T>
zqrColumn<T> zqrMakeColumn(uint32_t capacity) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  return zqrColumn<T>(static_cast<T*>(zqrTakeColumnBytes(size_t{capacity} * sizeof(T))));
}

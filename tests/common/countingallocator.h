// Replaces the program's global allocation functions with ones that count,
// and can be told to fail, while armed.  Tests use it to show that a path
// allocates nothing, leaks nothing, or survives a failed allocation.
//
// Include it from exactly one .cpp of a test program: it defines the
// replacement operators, so a second inclusion fails to link, and a program
// that includes it must be one of its own so its other tests keep the real
// allocator.
//
// It replaces every replaceable form, the aligned ones included.  A sanitizer
// runtime brings its own forms in one object; leaving any form to it would
// link that object and clash with these (ThreadSanitizer does so).  Blocks
// come from malloc and aligned_alloc, which the sanitizers intercept.
#pragma once

#include <cstdlib>
#include <new>

namespace testsupport {

struct AllocationCounter {
  bool armed = false;
  long allocations = 0;  // allocations served while armed
  long releases = 0;     // blocks (not null) released while armed
  // While armed, the allocation that would be served as this number throws
  // instead, once; 0 for none.
  long failing = 0;
  // Allocations whose caller it accepts are neither counted nor failed:
  // code outside ours that does not survive a failure of its own.
  bool (*exempt)(void* caller) = nullptr;

  // Starts counting afresh, with no allocation failing.
  void arm() {
    allocations = releases = failing = 0;
    armed = true;
  }
  void disarm() {
    armed = false;
    failing = 0;
  }
  // The allocation after the next `served` ones fails.
  void failAfter(long served) { failing = allocations + served + 1; }
  // Blocks allocated while armed, less those released.
  long live() const { return allocations - releases; }

  void* allocate(std::size_t size, void* caller) {
    count(caller);
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
  }
  void* allocateAligned(std::size_t size, std::align_val_t alignment, void* caller) {
    count(caller);
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc takes only sizes that are multiples of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    if (void* block = std::aligned_alloc(align, rounded ? rounded : align)) return block;
    throw std::bad_alloc();
  }
  void release(void* block) noexcept {
    if (armed && block) ++releases;
    std::free(block);
  }

 private:
  void count(void* caller) {
    if (!armed || (exempt && exempt(caller))) return;
    if (allocations + 1 == failing) {
      failing = 0;
      throw std::bad_alloc();
    }
    ++allocations;
  }
};

// Constant-initialised, so allocations made before main find it ready.
constinit inline AllocationCounter allocationCounter;

}  // namespace testsupport

#define ZQR_COUNTED_NEW(size) \
  testsupport::allocationCounter.allocate((size), __builtin_return_address(0))

void* operator new(std::size_t size) { return ZQR_COUNTED_NEW(size); }
void* operator new[](std::size_t size) { return ZQR_COUNTED_NEW(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ZQR_COUNTED_NEW(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ZQR_COUNTED_NEW(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

#define ZQR_COUNTED_ALIGNED_NEW(size, alignment) \
  testsupport::allocationCounter.allocateAligned((size), (alignment), __builtin_return_address(0))

void* operator new(std::size_t size, std::align_val_t alignment) {
  return ZQR_COUNTED_ALIGNED_NEW(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ZQR_COUNTED_ALIGNED_NEW(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return ZQR_COUNTED_ALIGNED_NEW(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return ZQR_COUNTED_ALIGNED_NEW(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
#undef ZQR_COUNTED_ALIGNED_NEW
#undef ZQR_COUNTED_NEW

void operator delete(void* block) noexcept { testsupport::allocationCounter.release(block); }
void operator delete[](void* block) noexcept { testsupport::allocationCounter.release(block); }
void operator delete(void* block, std::size_t) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  testsupport::allocationCounter.release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  testsupport::allocationCounter.release(block);
}

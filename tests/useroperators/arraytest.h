// Helpers of the array and operator set tests: what an array refers to, read
// the way the kernel lays it out, and room for objects in the persistent store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "zkernel/errors.h"
#include "zkernel/memory.h"
#include "zkernel/persistent.h"
#include "zkernel/varray.h"

namespace arraytest {

// The block an array (or a set, whose one member is its array) refers to.
inline const unsigned char* blockOf(const void* array) {
  const unsigned char* block = nullptr;
  std::memcpy(&block, array, sizeof block);
  return block;
}

template <class N>
N readAt(const unsigned char* bytes, size_t offset) {
  N value{};
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

struct HeapView {
  explicit HeapView(const void* array) : block(blockOf(array)) {}
  uint32_t count() const { return readAt<uint32_t>(block, 4); }
  const unsigned char* element(uint32_t i) const { return block + 8 + 16 * i; }
  const unsigned char* block;
};

struct PersistentView {
  explicit PersistentView(const void* array) : descriptor(blockOf(array)) {}
  uint16_t state() const { return readAt<uint16_t>(descriptor, 2); }
  const unsigned char* data() const { return readAt<const unsigned char*>(descriptor, 16); }
  uint32_t count() const { return readAt<uint32_t>(data(), 0); }
  const unsigned char* element(uint32_t i) const { return data() + 8 + 16 * i; }
  const unsigned char* descriptor;
};

// Places objects in the persistent store and gives the room back afterwards,
// checking that the store then holds no more arrays than before.
class PersistentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zk::clearReports();
    arraysBefore = zk::persistentArrayCount();
  }
  void TearDown() override {
    zk::resetPersistentFailures();
    zk::resetAllocationFailures();
    for (void* room : rooms) zk::persistentFree(room);
    EXPECT_EQ(zk::persistentArrayCount(), arraysBefore);
  }

  // A T constructed in the store; destroy it with destroy().
  template <class T, class... Args>
  T* place(Args&&... args) {
    void* room = zk::persistentAllocate(sizeof(T));
    EXPECT_NE(room, nullptr);
    rooms.push_back(room);
    return new (room) T(std::forward<Args>(args)...);
  }
  template <class T>
  static void destroy(T* object) {
    object->~T();
  }

  size_t arraysBefore = 0;
  std::vector<void*> rooms;
};

inline std::vector<zk::SignalledError> errorsNumbered(int number) {
  std::vector<zk::SignalledError> found;
  for (const auto& error : zk::signalledErrors()) {
    if (error.number == number) found.push_back(error);
  }
  return found;
}

}  // namespace arraytest

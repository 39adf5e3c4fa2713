// The persistent store region and the persistent arrays of the objects in it.
#include "zkernel/persistent.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "zkernel/limits.h"
#include "zkernel/varray.h"

namespace {

// What a persistent array member refers to.  Byte 0 is never 0, which tells
// it from a heap block; state and data sit where the arrays expect them.
struct PersistentArray {
  uint8_t marker = 1;
  uint8_t reserved = 0;
  // A descriptor starts without storage, and zpiResizeVArray() refuses it until zpiNewVArray() has
  // given it a data block.
  uint16_t state = zpiVArrayNoStorage;
  uint32_t elementSize = 0;
  uint32_t capacity = 0;  // elements the data block has room for
  uint32_t reserved2 = 0;
  unsigned char* data = nullptr;  // count (32-bit) at 0, elements from 8
};
// The two offsets are a layout that code outside this struct relies on; moving a field stops the
// build here.
static_assert(offsetof(PersistentArray, state) == 2);
static_assert(offsetof(PersistentArray, data) == 16);

constexpr uint16_t openState = 0;
constexpr size_t dataHeaderSize = 8;
// Block sizes are rounded up to this and the region is aligned to it, so every block handed out
// starts on a 16-byte boundary.
constexpr size_t granule = 16;

alignas(granule) unsigned char region[zk::kPersistentRegionBytes];

std::atomic<int> updateFailures{0};
std::atomic<int> resizeFailures{0};

// Takes one forced failure if any is left. A lost exchange reloads left and tries again, so two
// threads never use up the same one and the count does not drop below 0. After
// failPersistentUpdates(2), two updates fail and the third succeeds.
bool consume(std::atomic<int>& failures) {
  int left = failures.load();
  while (left > 0) {
    if (failures.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

// First-fit allocation of the region, and the arrays of the objects in it,
// keyed by the address of their member.
class PersistentStore {
 public:
  PersistentStore() { free_[0] = zk::kPersistentRegionBytes; }

  void* allocate(size_t size) {
    // Refusing oversized requests first also keeps the rounding below from wrapping.
    if (size == 0 || size > zk::kPersistentRegionBytes) return nullptr;
    // A request for 20 bytes becomes 32. If the first free block is 64 bytes at offset 0, it is
    // replaced by 32 free bytes at offset 32, and used_ records 32 at offset 0.
    size = (size + granule - 1) / granule * granule;
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < size) continue;
      const size_t offset = it->first;
      const size_t rest = it->second - size;
      free_.erase(it);
      if (rest > 0) free_[offset + size] = rest;
      used_[offset] = size;
      // A block may have been used before, so it is cleared on every allocation and not only
      // relied on to be zero from the start.
      std::memset(region + offset, 0, size);
      return region + offset;
    }
    return nullptr;
  }

  // Acts only on the exact start of a block in use; an address outside the region, inside a block
  // or already released is ignored.
  void release(void* object) {
    std::lock_guard lock(mutex_);
    const auto* bytes = static_cast<const unsigned char*>(object);
    if (!zpiIsStorePers(bytes)) return;
    const auto found = used_.find(static_cast<size_t>(bytes - region));
    if (found == used_.end()) return;
    const size_t offset = found->first;
    const size_t size = found->second;
    used_.erase(found);
    // The arrays go under the same lock, before the space is free again: they are keyed by member
    // address, and a new object placed here would otherwise find the old object's arrays.
    dropArrays(region + offset, region + offset + size);
    addFree(offset, size);
  }

  // The descriptor stays owned by arrays_; the pointer is good until the object that holds the
  // member is released.
  PersistentArray* stored(const void* member) {
    std::lock_guard lock(mutex_);
    const auto found = arrays_.find(member);
    return found == arrays_.end() ? nullptr : found->second.get();
  }

  // The descriptor of the array member, made when it has none.
  PersistentArray* descriptorFor(const void* member) {
    std::lock_guard lock(mutex_);
    auto& array = arrays_[member];
    if (!array) array = std::make_unique<PersistentArray>();
    return array.get();
  }

  // Changes only the state of open arrays. Their data blocks stay, so zpiOpenVArray() finds the
  // elements again.
  void closeAll() {
    std::lock_guard lock(mutex_);
    for (auto& entry : arrays_) {
      if (entry.second->state == openState) entry.second->state = zpiVArrayClosed;
    }
  }

  size_t arrayCount() {
    std::lock_guard lock(mutex_);
    return arrays_.size();
  }

 private:
  // Drops the arrays whose member lies in [begin, end). The data block is freed by hand because
  // the descriptor has no destructor to do it. The caller holds mutex_.
  void dropArrays(const unsigned char* begin, const unsigned char* end) {
    auto it = arrays_.lower_bound(begin);
    while (it != arrays_.end() && std::less<>()(it->first, end)) {
      std::free(it->second->data);
      it = arrays_.erase(it);
    }
  }

  // Joins the block with its free neighbours, so that no two free blocks ever touch. With 0..32
  // and 64..128 free, returning 32..64 first takes in the block after it (size 96), then extends
  // the one before it to 128 bytes at offset 0. The caller holds mutex_.
  void addFree(size_t offset, size_t size) {
    auto next = free_.lower_bound(offset);
    if (next != free_.end() && offset + size == next->first) {
      size += next->second;
      next = free_.erase(next);
    }
    if (next != free_.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == offset) {
        previous->second += size;
        return;
      }
    }
    free_[offset] = size;
  }

  std::mutex mutex_;
  std::map<size_t, size_t> free_;  // offset -> size
  std::map<size_t, size_t> used_;  // offset -> size
  std::map<const void*, std::unique_ptr<PersistentArray>, std::less<>> arrays_;
};

PersistentStore& store() {
  static PersistentStore* instance = new PersistentStore;  // outlives every static array
  return *instance;
}

PersistentArray* asArray(void* array) { return static_cast<PersistentArray*>(array); }

// Room for count elements, growing by doubling so that appending one at a
// time stays cheap.  False when the data block cannot be had.
bool reserve(PersistentArray& array, uint32_t count, uint32_t elementSize) {
  // capacity counts elements of elementSize, so a different element size goes on to a new
  // reservation even when count is lower.
  if (array.data && array.elementSize == elementSize && count <= array.capacity) return true;
  // Rounds up to a power of two, at least 4: 0 gives 4 and 5 gives 8. Above 2^31 the next power
  // does not fit in 32 bits, so count is taken as it is.
  const uint32_t capacity =
      count > (uint32_t{1} << 31) ? count : std::max<uint32_t>(4, std::bit_ceil(count));
  const size_t bytes = dataHeaderSize + size_t{capacity} * elementSize;
  void* data = array.data ? std::realloc(array.data, bytes) : std::calloc(1, bytes);
  // The fields are set only after success; when realloc fails, the old block is still allocated
  // and the descriptor still describes it.
  if (!data) return false;
  array.data = static_cast<unsigned char*>(data);
  array.capacity = capacity;
  array.elementSize = elementSize;
  return true;
}

}  // namespace

extern "C" {

// std::less orders pointers that do not belong to one array, which a plain < does not promise.
bool zpiIsStorePers(const void* address) {
  const auto* bytes = static_cast<const unsigned char*>(address);
  return !std::less<>()(bytes, region) && std::less<>()(bytes, region + zk::kPersistentRegionBytes);
}

void* zpiStoredVArray(const void* member) { return store().stored(member); }

int zpiNewVArray(void** member, uint32_t count, uint32_t elementSize) {
  // Leaves before anything is touched, so a forced failure keeps the member's old array. A null
  // member does not use one up.
  if (!member || consume(resizeFailures)) return 0;
  PersistentArray* array = store().descriptorFor(member);
  *member = array;
  std::free(array->data);
  array->data = nullptr;
  array->capacity = 0;
  array->state = zpiVArrayNoStorage;
  // Failing here is different from the forced failure: the old elements are gone, and the member
  // refers to a descriptor without storage.
  if (!reserve(*array, count, elementSize)) return 0;
  array->state = openState;
  return 1;
}

int zpiOpenVArray(void* array, void* /*reserved*/) {
  if (!array) return 0;
  if (asArray(array)->state == zpiVArrayClosed) asArray(array)->state = openState;
  return 1;
}

// Makes room only; the element count in the data block is not written here. A count that already
// fits changes nothing.
int zpiResizeVArray(void* array, uint32_t count, uint32_t elementSize) {
  if (!array || consume(resizeFailures)) return 0;
  PersistentArray& target = *asArray(array);
  if (target.state == zpiVArrayNoStorage) return 0;
  return reserve(target, count, elementSize) ? 1 : 0;
}

int zpiUpdateVArray(void* /*array*/) { return consume(updateFailures) ? 0 : 1; }

// Frees the data but keeps the descriptor, so the member's pointer stays valid,
// persistentArrayCount() still counts it and zpiNewVArray() can fill it again.
void zpiDeleteVArray(void* array) {
  if (!array) return;
  PersistentArray& target = *asArray(array);
  std::free(target.data);
  target.data = nullptr;
  target.capacity = 0;
  target.state = zpiVArrayNoStorage;
}

}  // extern "C"

namespace zk {

void* persistentAllocate(size_t size) { return store().allocate(size); }
void persistentFree(void* object) {
  if (object) store().release(object);
}
void closePersistentArrays() { store().closeAll(); }
size_t persistentArrayCount() { return store().arrayCount(); }
void failPersistentUpdates(int count) { updateFailures = count; }
// Creating an array draws on this count as well as resizing one. The number replaces what was left
// and is not added to it.
void failPersistentResizes(int count) { resizeFailures = count; }
void resetPersistentFailures() {
  updateFailures = 0;
  resizeFailures = 0;
}

}  // namespace zk

// The kernel's variable-size arrays, on the heap and in the persistent store.
#include <gtest/gtest.h>

#include <memory>

#include "arraytest.h"

using namespace arraytest;

namespace {

// A 16-byte element that counts how many of it are alive.
struct Tracked {
  // The fixtures set this to 0 before a test and expect 0 after it, which exposes an element that
  // was not destroyed or was destroyed twice.
  static inline int live = 0;
  Tracked() { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // Leaves the count alone, since both elements exist before and after an assignment.
  Tracked& operator=(const Tracked& other) {
    value = other.value;
    return *this;
  }
  ~Tracked() { --live; }
  int64_t value = 0;
  // Brings the element to the 16 bytes that the layout tests rely on.
  int64_t spare = 0;
};
static_assert(sizeof(Tracked) == 16);

using Array = zzVArray<Tracked>;

// Element i gets 100 + i, so a filled element differs from a freshly built one, whose value is 0.
// A failed ASSERT leaves only this helper, not the calling test.
void fill(Array& array, uint32_t count) {
  ASSERT_EQ(array.resize(count), 1);
  for (uint32_t i = 0; i < count; ++i) array[i].value = 100 + i;
}

void expectValues(const Array& array, uint32_t count) {
  ASSERT_EQ(array.size(), count);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(array[i].value, 100 + i) << i;
}

class HeapArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::live = 0;
    zk::clearReports();
  }
  // The arrays of a test are its locals and already destroyed here, so a count other than 0 is an
  // error. Disarming the failures keeps a test that ended early from disturbing the next one.
  void TearDown() override {
    zk::resetAllocationFailures();
    EXPECT_EQ(Tracked::live, 0);
  }
};

// Growing from 3 to 300 keeps 100 to 102 and builds elements 3 to 299 with value 0. Shrinking to 2
// destroys 298 of them, resizing to the present size succeeds, and resizing to 0 also gives up the
// block.
TEST_F(HeapArrayTest, ResizeKeepsLeadingElementsAndBuildsOrDestroysTheRest) {
  Array array;
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(blockOf(&array), nullptr);
  fill(array, 3);
  ASSERT_EQ(array.resize(300), 1);
  EXPECT_EQ(Tracked::live, 300);
  EXPECT_EQ(array[2].value, 102);
  EXPECT_EQ(array[3].value, 0);
  EXPECT_EQ(array[299].value, 0);
  ASSERT_EQ(array.resize(2), 1);
  EXPECT_EQ(Tracked::live, 2);
  expectValues(array, 2);
  EXPECT_EQ(array.resize(2), 1);
  ASSERT_EQ(array.resize(0), 1);
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(blockOf(&array), nullptr);
}

TEST_F(HeapArrayTest, HeapBlockHasAZeroFirstByteTheCountAtFourAndSixteenByteElements) {
  Array array;
  fill(array, 3);
  const HeapView view(&array);
  // The store tests below expect a non-zero first byte, so this byte tells a heap block from a
  // persistent descriptor.
  EXPECT_EQ(view.block[0], 0);
  EXPECT_EQ(view.count(), 3u);
  EXPECT_EQ(view.element(2), reinterpret_cast<const unsigned char*>(&array[2]));
  EXPECT_EQ(readAt<int64_t>(view.element(1), 0), 101);

  const Array copy(array);
  const HeapView copied(&copy);
  EXPECT_EQ(copied.block[0], 0);
  EXPECT_EQ(copied.count(), 3u);
}

// A failed growth returns 0 and leaves size, values and live count as they were, both for a filled
// array and for one that has no block yet.
TEST_F(HeapArrayTest, GrowthThatCannotBeHadChangesNothing) {
  Array array;
  fill(array, 4);
  // Armed after fill(), which needs memory itself, and disarmed before the checks.
  zk::failAllocations(1);
  EXPECT_EQ(array.resize(5000), 0);
  zk::resetAllocationFailures();
  expectValues(array, 4);
  EXPECT_EQ(Tracked::live, 4);

  Array empty;
  zk::failAllocations(1);
  EXPECT_EQ(empty.resize(1), 0);
  EXPECT_EQ(empty.size(), 0u);
}

TEST_F(HeapArrayTest, ShrinkingSucceedsEvenWithoutMemory) {
  Array array;
  fill(array, 1000);
  // Enough failures that further attempts by resize() would fail as well; going from 1000 elements
  // to 3 must still return 1.
  zk::failAllocations(100);
  ASSERT_EQ(array.resize(3), 1);
  zk::resetAllocationFailures();
  expectValues(array, 3);
  EXPECT_EQ(Tracked::live, 3);
}

TEST_F(HeapArrayTest, CopyIsIndependentOfItsSource) {
  auto source = std::make_unique<Array>();
  fill(*source, 5);
  Array copy(*source);
  // The source is changed and then destroyed before the copy is checked, so shared storage would
  // show as a -1 or as freed memory.
  source->operator[](0).value = -1;
  source.reset();
  expectValues(copy, 5);
  ASSERT_EQ(copy.resize(6), 1);
  EXPECT_EQ(copy[5].value, 0);
}

TEST_F(HeapArrayTest, CopyWithoutStorageStaysEmpty) {
  Array source;
  fill(source, 5);
  // A constructor has no status to return: the failure shows as size 0 and no block, and no error
  // is signalled. The 5 live elements are the source's.
  zk::failAllocations(1);
  Array copy(source);
  zk::resetAllocationFailures();
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(blockOf(&copy), nullptr);
  EXPECT_EQ(Tracked::live, 5);
  EXPECT_TRUE(zk::signalledErrors().empty());
}

TEST_F(HeapArrayTest, AssignmentTakesTheSourcesElements) {
  Array small, large, target;
  fill(small, 2);
  fill(large, 7);
  target = large;
  expectValues(target, 7);
  target = small;
  expectValues(target, 2);
  // The target went from 7 elements to 2, so five were destroyed: small has 2, large 7 and target
  // 2.
  EXPECT_EQ(Tracked::live, 2 + 7 + 2);
  Array empty;
  target = empty;
  EXPECT_EQ(target.size(), 0u);

  // Assigning an array to itself must not destroy the elements it is about to copy.
  Array& same = large;
  large = same;
  expectValues(large, 7);
}

TEST_F(HeapArrayTest, AssignmentThatCannotGrowLeavesTheTargetAsItWas) {
  Array source, target;
  fill(source, 50);
  fill(target, 2);
  // Assignment cannot report that growing from 2 to 50 failed, so the target simply keeps its two
  // old elements.
  zk::failAllocations(1);
  target = source;
  zk::resetAllocationFailures();
  expectValues(target, 2);
}

TEST_F(HeapArrayTest, BadIndexIsReportedAndGivesAnEmptyElement) {
  Array array;
  fill(array, 2);
  // Index 2 equals the size and is the first invalid one. The access still returns a usable
  // element with value 0, which must be destroyed by hand or the live count stays one too high.
  Tracked& outside = array[2];
  EXPECT_EQ(outside.value, 0);
  outside.~Tracked();  // built by the access, unlike the array's elements
  const auto reports = errorsNumbered(zpieBadArrayIndex.number);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].level, 2);
  EXPECT_EQ(reports[0].context, "zzVArray(T)::operator[]");
  expectValues(array, 2);

  // The same through the const operator and without a block. Reports add up within a test, hence 2
  // below.
  const Array empty;
  const Tracked& none = empty[0];
  EXPECT_EQ(none.value, 0);
  const_cast<Tracked&>(none).~Tracked();
  EXPECT_EQ(errorsNumbered(zpieBadArrayIndex.number).size(), 2u);
}

// ---- persistent storage -------------------------------------------------------

class PersistentArrayTest : public PersistentTest {
 protected:
  void SetUp() override {
    PersistentTest::SetUp();
    Tracked::live = 0;
  }
  // The live count is checked last, once the base class has finished its own teardown.
  void TearDown() override {
    PersistentTest::TearDown();
    EXPECT_EQ(Tracked::live, 0);
  }
};

TEST_F(PersistentArrayTest, OnlyThePersistentRegionIsInTheStore) {
  void* room = zk::persistentAllocate(64);
  ASSERT_NE(room, nullptr);
  rooms.push_back(room);
  EXPECT_TRUE(zpiIsStorePers(room));
  // Byte 63 is the last of the 64, so the region test holds for addresses inside a block and not
  // just for its start.
  EXPECT_TRUE(zpiIsStorePers(static_cast<char*>(room) + 63));
  int onStack = 0;
  const auto onHeap = std::make_unique<int>(0);
  EXPECT_FALSE(zpiIsStorePers(&onStack));
  EXPECT_FALSE(zpiIsStorePers(onHeap.get()));
  EXPECT_FALSE(zpiIsStorePers(nullptr));
  EXPECT_EQ(zk::persistentAllocate(0), nullptr);
}

TEST_F(PersistentArrayTest, ArrayInTheStoreUsesAPersistentArray) {
  Array* array = place<Array>();
  EXPECT_EQ(array->size(), 0u);
  fill(*array, 3);
  const PersistentView view(array);
  ASSERT_NE(view.descriptor, nullptr);
  EXPECT_NE(view.descriptor[0], 0);
  // A filled array is open: it has storage, and the storage is not closed.
  EXPECT_NE(view.state(), zpiVArrayNoStorage);
  EXPECT_NE(view.state(), zpiVArrayClosed);
  EXPECT_EQ(view.count(), 3u);
  EXPECT_EQ(view.element(1), reinterpret_cast<const unsigned char*>(&(*array)[1]));
  EXPECT_FALSE(zpiIsStorePers(view.data()));  // the elements live in storage, not in the object

  ASSERT_EQ(array->resize(1000), 1);
  EXPECT_EQ(PersistentView(array).count(), 1000u);
  EXPECT_EQ((*array)[999].value, 0);
  ASSERT_EQ(array->resize(3), 1);
  expectValues(*array, 3);
  destroy(array);
}

TEST_F(PersistentArrayTest, ResizingToNothingLeavesNoStorageAndCanGrowAgain) {
  Array* array = place<Array>();
  fill(*array, 3);
  // Size 0 destroys the elements and returns the descriptor to the state without storage; filling
  // it afterwards must work as on a new array.
  ASSERT_EQ(array->resize(0), 1);
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(PersistentView(array).state(), zpiVArrayNoStorage);
  EXPECT_EQ(array->size(), 0u);
  fill(*array, 2);
  expectValues(*array, 2);
  destroy(array);
}

TEST_F(PersistentArrayTest, ClosedArrayIsOpenedBeforeItsElementsAreReached) {
  Array* array = place<Array>();
  fill(*array, 3);
  zk::closePersistentArrays();
  EXPECT_EQ(PersistentView(array).state(), zpiVArrayClosed);
  // Even size() opens the array. The array is closed again before each further access, so
  // indexing, resizing and destroying each have to open it themselves.
  EXPECT_EQ(array->size(), 3u);
  EXPECT_NE(PersistentView(array).state(), zpiVArrayClosed);

  zk::closePersistentArrays();
  EXPECT_EQ((*array)[1].value, 101);
  zk::closePersistentArrays();
  ASSERT_EQ(array->resize(2), 1);
  expectValues(*array, 2);
  zk::closePersistentArrays();
  destroy(array);  // opens it to destroy the elements
}

TEST_F(PersistentArrayTest, ArrayBuiltAgainInTheStoreTakesWhatTheStoreHolds) {
  Array* array = place<Array>();
  fill(*array, 3);
  // The first array is deliberately not destroyed: the constructor run over the same room must
  // adopt the three stored elements instead of starting empty. Only one destroy follows, as there
  // is still one set of elements.
  zk::closePersistentArrays();
  // As when the object is reached again after the store was opened anew.
  auto* again = new (array) Array;
  expectValues(*again, 3);
  destroy(again);
}

TEST_F(PersistentArrayTest, FailedUpdateIsSignalledAndChangesNothing) {
  Array* array = place<Array>();
  fill(*array, 3);
  // From 3 elements, 5 grows, 1 shrinks and 0 empties the array. Each must return 0, give exactly
  // one report and keep all three elements.
  for (uint32_t count : {5u, 1u, 0u}) {
    zk::clearReports();
    zk::failPersistentUpdates(1);
    EXPECT_EQ(array->resize(count), 0) << count;
    const auto reports = errorsNumbered(zpieUpdateVArray.number);
    ASSERT_EQ(reports.size(), 1u) << count;
    EXPECT_EQ(reports[0].level, 2);
    EXPECT_EQ(reports[0].context, "zzVArray(T)::resize()");
    expectValues(*array, 3);
  }
  destroy(array);
}

TEST_F(PersistentArrayTest, FailedResizeChangesNothing) {
  Array* array = place<Array>();
  // The armed failure is used up by the next resize, so the later fill() succeeds without
  // disarming. Unlike a failed update, a failed resize gives no zpieUpdateVArray report.
  zk::failPersistentResizes(1);
  EXPECT_EQ(array->resize(2), 0);
  EXPECT_EQ(array->size(), 0u);
  fill(*array, 3);
  zk::failPersistentResizes(1);
  EXPECT_EQ(array->resize(500), 0);
  expectValues(*array, 3);
  EXPECT_TRUE(errorsNumbered(zpieUpdateVArray.number).empty());
  destroy(array);
}

TEST_F(PersistentArrayTest, CopiesBetweenHeapAndStoreTakeTheirPlacesStorage) {
  Array heap;
  fill(heap, 4);
  // The place of the new array decides its storage, not that of the source: a copy in the store
  // has a non-zero first byte, a copy on the stack a zero one.
  Array* stored = place<Array>(heap);
  EXPECT_NE(blockOf(stored)[0], 0);
  expectValues(*stored, 4);

  Array back(*stored);
  EXPECT_EQ(blockOf(&back)[0], 0);
  expectValues(back, 4);

  Array* storedCopy = place<Array>(*stored);
  destroy(stored);
  expectValues(*storedCopy, 4);
  zk::failPersistentResizes(1);
  // A copy that got no storage is empty but still a constructed object, so it is destroyed like
  // the others.
  Array* failedCopy = place<Array>(*storedCopy);
  EXPECT_EQ(failedCopy->size(), 0u);
  destroy(failedCopy);
  destroy(storedCopy);
}

TEST_F(PersistentArrayTest, AssignmentInTheStore) {
  Array heap;
  fill(heap, 6);
  Array* stored = place<Array>();
  *stored = heap;
  expectValues(*stored, 6);
  Array small;
  fill(small, 2);
  *stored = small;
  expectValues(*stored, 2);
  *stored = *stored;
  expectValues(*stored, 2);
  // The failed update would have grown the array from 2 to 6; the assignment returns no status,
  // and the old two elements stay.
  zk::failPersistentUpdates(1);
  *stored = heap;
  expectValues(*stored, 2);
  destroy(stored);
}

}  // namespace

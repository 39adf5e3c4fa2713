// Every allocation of a database open and of a load into a database may
// fail: the caller sees the out-of-memory exception or a message, the file
// keeps what it held, and the next open or load works.  What leaks is left
// to the sanitizer build, which checks at exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../tool/scratchdir.h"
#include "common/countingallocator.h"
#include "zkernel/database.h"
#include "zkernel/store.h"

using testsupport::allocationCounter;

namespace {

class DatabaseAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    uint32_t type = store.defineClass("Item", {{"value", ztiInt32}, {"name", ztiChar, 16}});
    ASSERT_EQ(type, 1u);
    // Chunks of several sizes (a class's chunks grow from a few rows), and
    // texts in each.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(add(i));
    ASSERT_TRUE(store.createIndex(1, "value"));
    std::string message;
    auto db = zk::Database::open(file, zk::DatabaseMode::create, message);
    ASSERT_NE(db, nullptr) << message;
    ASSERT_TRUE(db->save("first", message)) << message;
    db.reset();
    store.reset();
    original = contents();
    ASSERT_NE(original.find("600 objects"), std::string::npos) << original.substr(0, 200);
  }
  void TearDown() override {
    allocationCounter.disarm();
    store.reset();
  }

  // False when the store could not take it (its chunks did not grow).
  bool add(int i) {
    zpiHandle<zzObj> object = store.createObject(1);
    return !object.isEmpty() && store.setInteger(object, *store.slot(1, "value"), i) &&
           store.setText(object, *store.slot(1, "name"), "item " + std::to_string(i));
  }

  // What a reader of the file sees: classes, every value, indexes, blob.
  std::string contents() {
    store.reset();
    std::string message;
    auto db = zk::Database::open(file, zk::DatabaseMode::readOnly, message);
    if (db == nullptr || !db->attach(message)) return "cannot read: " + message;
    std::string text = db->blob() + "\n";
    for (uint32_t type = 1; store.hasClass(type); ++type) {
      std::vector<zpiHandle<zzObj>> objects = store.objectsOf(type);
      text += store.className(type) + ": " + std::to_string(objects.size()) + " objects\n";
      for (const std::string& path : store.indexedPaths(type)) text += "index " + path + "\n";
      zk::Slot value = *store.slot(type, "value"), name = *store.slot(type, "name");
      for (zpiHandle<zzObj> object : objects) {
        int32_t number = 0;
        if (const void* bytes = store.valueOf(object, value)) std::memcpy(&number, bytes, 4);
        const void* chars = store.valueOf(object, name);
        text +=
            std::to_string(number) + " " + (chars ? static_cast<const char*>(chars) : "-") + "\n";
      }
    }
    db.reset();
    store.reset();
    return text;
  }

  // Runs operation with its n-th allocation failing, for n = 1, 2, ... until
  // it runs through; after each failure check() must hold.  An operation
  // that answers false with a message instead of throwing failed as well.
  // Answers how many runs failed.
  int failEachAllocationOf(const std::function<bool(std::string&)>& operation,
                           const std::function<void(const std::string&)>& check) {
    for (int n = 1;; ++n) {
      allocationCounter.arm();
      allocationCounter.failing = n;
      std::string message;
      bool done = false;
      try {
        done = operation(message);
      } catch (const std::bad_alloc&) {
        message = "out of memory";
      }
      const bool reachedTheEnd = allocationCounter.failing != 0;
      allocationCounter.disarm();
      if (done && reachedTheEnd) return n - 1;
      EXPECT_FALSE(done) << "a failed allocation went unnoticed at " << n;
      EXPECT_FALSE(message.empty()) << "a failure without a message at " << n;
      check(message);
      if (::testing::Test::HasFailure() || n > 100000) return n;
    }
  }

  zk::Store& store = zk::Store::instance();
  tooltest::ScratchDir dir;
  std::string file = dir.path() + "/items.zdb";
  std::string original;
};

TEST_F(DatabaseAllocation, AFailedOpenLeavesTheStoreEmptyAndTheNextOpenWorks) {
  const int failures = failEachAllocationOf(
      [&](std::string& message) {
        auto db = zk::Database::open(file, zk::DatabaseMode::readOnly, message);
        return db != nullptr && db->attach(message) && store.objectCount(1) == 600;
      },
      [&](const std::string&) {
        EXPECT_FALSE(store.hasClass(1));
        EXPECT_EQ(contents(), original);
      });
  EXPECT_GT(failures, 5);
  std::printf("%d allocations failed in turn\n", failures);
}

// Loads of a few objects, and of enough to fill chunks that go into the
// file as they are completed (writeAsCompleted: a thread that copies them).
class DatabaseAllocationLoad : public DatabaseAllocation,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(DatabaseAllocationLoad, AFailedLoadLeavesTheDatabaseAsItWasAndTheNextLoadWorks) {
  const bool asCompleted = GetParam();
  const int end = asCompleted ? 9000 : 620;
  const int failures = failEachAllocationOf(
      [&](std::string& message) {
        auto db = zk::Database::open(file, zk::DatabaseMode::readWrite, message);
        if (db == nullptr || !db->attach(message)) return false;
        if (asCompleted && !db->writeAsCompleted()) {
          message = "no thread to write chunks as they are completed";
          return false;
        }
        for (int i = 600; i < end; ++i)
          if (!add(i)) {
            message = "the store did not take an object";
            return false;
          }
        if (!store.createIndex(1, "name")) {
          message = "the index was not made";
          return false;
        }
        return db->save("second", message);
      },
      [&](const std::string& message) { EXPECT_EQ(contents(), original) << message; });
  EXPECT_GT(failures, 5);
  std::printf("%d allocations failed in turn\n", failures);
  std::string after = contents();
  EXPECT_EQ(after.substr(0, after.find('\n')), "second");
  EXPECT_NE(after.find("Item: " + std::to_string(end) + " objects\nindex name\nindex value\n"),
            std::string::npos)
      << after.substr(0, 200);
  EXPECT_NE(after.find(std::to_string(end - 1) + " item " + std::to_string(end - 1) + "\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ChunksAtSaveOrAsCompleted, DatabaseAllocationLoad, ::testing::Bool());

// An Appender of objects made first hands the chunk it wrote whole to the
// writer as it leaves it, from its destructor at the end of its objects: no
// room to hand it over there must not end the process, and save writes it.
TEST_F(DatabaseAllocation, AChunkLeftWithoutRoomToHandItOverIsWrittenAtSave) {
  const std::string fresh = dir.path() + "/fresh.zdb";
  std::string message;
  auto db = zk::Database::open(fresh, zk::DatabaseMode::create, message);
  ASSERT_NE(db, nullptr) << message;
  ASSERT_TRUE(db->writeAsCompleted());
  ASSERT_EQ(store.defineClass("Item", {{"value", ztiInt32}, {"name", ztiChar, 16}}), 1u);
  const uint32_t rows = store.chunkRows(1);
  std::vector<zpiHandle<zzObj>> made;
  ASSERT_TRUE(store.appendObjects(1, 3 * uint64_t{rows}, made));
  const zk::Slot value = *store.slot(1, "value");
  {
    // The second chunk only: nothing was handed over before it.
    zk::Store::Appender appender(store, 1, rows);
    for (uint32_t i = rows; i < 2 * rows; ++i)
      ASSERT_TRUE(!appender.append().isEmpty() &&
                  appender.setInteger(value, static_cast<int32_t>(i)));
    allocationCounter.arm();
    allocationCounter.failAfter(0);
  }
  const long unserved = allocationCounter.failing;
  allocationCounter.disarm();
  EXPECT_EQ(unserved, 0) << "no allocation was asked for as the chunk was left";
  ASSERT_TRUE(db->save("fresh", message)) << message;
  db.reset();
  store.reset();
  db = zk::Database::open(fresh, zk::DatabaseMode::readOnly, message);
  ASSERT_TRUE(db != nullptr && db->attach(message)) << message;
  ASSERT_EQ(store.objectCount(1), 3 * uint64_t{rows});
  for (uint32_t i : {rows, rows + 1, 2 * rows - 1}) {
    const void* bytes = store.valueOf(store.objectAt(1, i), *store.slot(1, "value"));
    ASSERT_NE(bytes, nullptr) << i;
    int32_t number = 0;
    std::memcpy(&number, bytes, sizeof number);
    EXPECT_EQ(number, static_cast<int32_t>(i));
  }
  store.reset();
}

}  // namespace

// The batch reader's column runs: where a stretch of consecutive live objects
// keeps a path's values (a scalar, or a text's offsets), exactly the values
// and presence that resolve gives object by object (from the objects' handles
// or from the first one), and nothing for anything else; the chunk's summary,
// which lets a reader of a complete column leave its bits alone; and the
// cells gathered for scattered objects, which must be what resolve gives too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "storetest.h"

using namespace storetest;

namespace {

class ColumnRuns : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // More than one chunk of the largest size, so that runs meet a chunk's end.
    for (int i = 0; i < 9000; ++i) {
      zpiHandle<zzObj> object = store.createObject(node);
      if (i % 3 != 0) {
        EXPECT_TRUE(store.setInteger(object, slotOf(node, "value"), i));
      }
      EXPECT_TRUE(store.setText(object, slotOf(node, "name"), "n"));
      objects.push_back(object);
    }
    store.removeObject(objects[20]);
  }

  struct Resolver {
    explicit Resolver(uint32_t type, const char* path) : query(type, path, t, s, r, ok) {}
    ztiBaseType t{};
    bool s = false, r = false;
    int ok = 0;
    ztiQuery query;
  };

  bool runOf(const char* path, size_t first, size_t count, ztiColumnRun& run) {
    const Resolver resolver(node, path);
    return resolver.query.columnRun(objects.data() + first, count, run);
  }

  // Rows of a full chunk of the class: the longest run that starts after
  // the removed object, plus where it starts.
  size_t chunkRows() {
    ztiColumnRun run;
    size_t count = 1;
    while (21 + count <= objects.size() && runOf("value", 21, count, run)) ++count;
    return 21 + count - 1;
  }

  void expectRunsAsResolved(const char* path);
  bool completeAt(const char* path, size_t first) {
    ztiColumnRun run;
    EXPECT_TRUE(runOf(path, first, 1, run)) << path << " " << first;
    return run.complete;
  }

  std::vector<zpiHandle<zzObj>> objects;
};

// Every writer keeps the count exact: a column is complete in a chunk only
// while each of its rows has a value, whatever was set, cleared or removed,
// and through the first chunk's growth from a few rows.
TEST_F(ColumnRuns, AreCompleteExactlyWhereEveryObjectOfTheChunkHasAValue) {
  const size_t rows = chunkRows();
  EXPECT_FALSE(completeAt("value", 1)) << "a third have no value";
  EXPECT_TRUE(completeAt("name", 21)) << "a removed object keeps its value";
  EXPECT_TRUE(completeAt("name", rows));
  store.clearValue(objects[rows + 3], slotOf(node, "name"));
  store.clearValue(objects[rows + 3], slotOf(node, "name"));
  EXPECT_FALSE(completeAt("name", rows + 100)) << "anywhere in the chunk";
  EXPECT_TRUE(completeAt("name", 0)) << "the other chunks are still complete";
  EXPECT_TRUE(completeAt("name", 2 * rows));
  ASSERT_TRUE(store.setText(objects[rows + 3], slotOf(node, "name"), "again"));
  ASSERT_TRUE(store.setText(objects[rows + 3], slotOf(node, "name"), "twice"));
  EXPECT_TRUE(completeAt("name", rows + 100));
  for (size_t i = 0; i < objects.size(); i += 3)
    ASSERT_TRUE(store.setInteger(objects[i], slotOf(node, "value"), 1));
  EXPECT_TRUE(completeAt("value", 1));
  EXPECT_TRUE(completeAt("value", 2 * rows));
  // The last chunk's new rows have no value yet.
  store.createObject(node);
  EXPECT_FALSE(completeAt("value", 2 * rows));
}

TEST_F(ColumnRuns, GiveWhatResolveGivesForEachObject) {
  // Texts of a few lengths, some missing, so that offsets and presence vary.
  for (size_t i = 0; i < objects.size(); i += 5)
    if (i % 10 == 0) {
      store.clearValue(objects[i], slotOf(node, "name"));
    } else {
      ASSERT_TRUE(store.setText(objects[i], slotOf(node, "name"), std::string(i % 7, 'x')));
    }
  for (const char* path : {"value", "name"}) {
    SCOPED_TRACE(path);
    expectRunsAsResolved(path);
  }
}

void ColumnRuns::expectRunsAsResolved(const char* path) {
  const Resolver resolver(node, path);
  const bool text = std::string(path) == "name";
  const size_t rows = chunkRows();
  ASSERT_LT(rows, objects.size() / 2);
  for (size_t first : {size_t{21}, rows, rows + 7, 2 * rows - 5}) {
    const size_t count = std::min<size_t>(500, rows - first % rows);
    ztiColumnRun run, fromFirst;
    ASSERT_TRUE(resolver.query.columnRun(objects.data() + first, count, run)) << first;
    ASSERT_TRUE(resolver.query.columnRun(objects[first], count, fromFirst)) << first;
    EXPECT_EQ(fromFirst.values, run.values);
    EXPECT_EQ(fromFirst.presence, run.presence);
    EXPECT_EQ(fromFirst.firstBit, run.firstBit);
    ASSERT_EQ(run.texts != nullptr, text);
    for (size_t i = 0; i < count; ++i) {
      zpiHandle<zzObj> holder;
      const void* value = nullptr;
      ASSERT_EQ(resolver.query.resolve(objects[first + i], zzModeRead, holder, value), 1);
      const uint64_t bit = run.firstBit + i;
      const bool present = (run.presence[bit / 8] >> (bit % 8)) & 1U;
      ASSERT_EQ(present, value != nullptr) << first + i;
      if (present && text) {
        uint32_t offset = 0;
        std::memcpy(&offset, run.values + i * run.stride, sizeof offset);
        EXPECT_STREQ(reinterpret_cast<const char*>(run.texts + offset),
                     static_cast<const char*>(value))
            << first + i;
      } else if (present) {
        EXPECT_EQ(std::memcmp(value, run.values + i * run.stride, 4), 0) << first + i;
      }
    }
  }
}

TEST_F(ColumnRuns, AreRefusedWhereValuesDoNotLieInOneColumn) {
  ztiColumnRun run;
  EXPECT_FALSE(runOf("value", 15, 10, run)) << "a removed object inside";
  const size_t rows = chunkRows();
  EXPECT_TRUE(runOf("value", rows - 10, 10, run));
  EXPECT_FALSE(runOf("value", rows - 10, 11, run)) << "across a chunk's end";
  EXPECT_FALSE(runOf("next->value", 0, 10, run)) << "across a reference";
  EXPECT_FALSE(runOf("value", 0, 0, run)) << "no objects";
  const Resolver value(node, "value");
  EXPECT_FALSE(value.query.columnRun(objects[15], 10, run)) << "from a handle: a removed object";
  EXPECT_FALSE(value.query.columnRun(objects[rows - 10], 11, run))
      << "from a handle: a chunk's end";
  EXPECT_TRUE(value.query.columnRun(objects[rows - 10], 10, run));
  std::swap(objects[3], objects[4]);
  EXPECT_FALSE(runOf("value", 0, 10, run)) << "out of order";
  std::vector<zpiHandle<zzObj>> other = {store.createObject(point), store.createObject(point)};
  EXPECT_FALSE(Resolver(node, "value").query.columnRun(other.data(), 2, run)) << "another class";
}

// Scattered objects of every cell width, with removed ones, ones without a
// value, an empty handle and one of another class among them.
TEST_F(ColumnRuns, GatheredCellsAreWhatResolveGivesForEachObject) {
  for (size_t i = 0; i < objects.size(); i += 5) {
    if (i == 20) continue;  // removed
    ASSERT_TRUE(store.setInteger(objects[i], slotOf(node, "shared"), -int64_t(i) * 1000003));
    ASSERT_TRUE(store.setInteger(objects[i], slotOf(node, "flag"), i % 2));
    ASSERT_TRUE(store.setInteger(objects[i], slotOf(node, "list[1]"), int16_t(i)));
  }
  // pos.x for every object: chunks whose summary says the column is
  // complete and nothing removed, read without their bits, beside one with
  // a removal among complete values.
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i == 20) continue;  // removed
    ASSERT_TRUE(store.setInteger(objects[i], slotOf(node, "pos.x"), int32_t(i)));
  }
  store.removeObject(objects[5000]);
  std::vector<zpiHandle<zzObj>> scattered = {zpiHandle<zzObj>(), store.createObject(point)};
  for (size_t i = 0; i < objects.size(); i += 997) scattered.push_back(objects[i]);
  scattered.insert(scattered.end(),
                   {objects[20], objects[21], objects[8999], objects[5], objects[5000]});
  const std::vector<uint32_t> selection = [&] {
    std::vector<uint32_t> every;
    for (uint32_t p = 0; p < scattered.size(); ++p) every.push_back(p);
    return every;
  }();

  for (const char* path : {"value", "shared", "flag", "list[1]", "pos.x"}) {
    const Resolver resolver(node, path);
    ASSERT_EQ(resolver.ok, 1) << path;
    std::vector<uint64_t> slots(scattered.size(), ~uint64_t{0});
    std::vector<uint8_t> present(scattered.size(), 7);
    ASSERT_TRUE(resolver.query.gatherCells(scattered.data(), selection.data(), scattered.size(),
                                           slots.data(), present.data()))
        << path;
    const uint32_t width = zk::baseTypeSize(resolver.t);
    for (size_t p = 0; p < scattered.size(); ++p) {
      zpiHandle<zzObj> holder;
      const void* value = nullptr;
      const bool found = resolver.query.resolve(scattered[p], zzModeRead, holder, value) == 1;
      ASSERT_EQ(present[p], found && value != nullptr ? 1 : 0) << path << " at " << p;
      uint64_t expected = 0;
      if (present[p] != 0) std::memcpy(&expected, value, width);
      EXPECT_EQ(slots[p], expected) << path << " at " << p;
    }
  }
  for (const char* path : {"name", "wide", "next->value", "next"}) {
    const Resolver resolver(node, path);
    uint64_t slot = 1;
    uint8_t present = 7;
    EXPECT_FALSE(resolver.query.gatherCells(scattered.data(), nullptr, 1, &slot, &present)) << path;
    EXPECT_EQ(slot, 1U) << path << ": nothing written";
  }
}

}  // namespace

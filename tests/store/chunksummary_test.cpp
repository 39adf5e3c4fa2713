// The count of each column's values that a chunk keeps, read from a database
// file: trusted by column runs only when it matches the bits (a file that
// lies is refused), and absent from the chunks of a file of the first format,
// which is still read and appended to, its runs then read bit by bit.
#include <gtest/gtest.h>
#include <lmdb.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tool/scratchdir.h"
#include "storetest.h"
#include "zkernel/database.h"

using namespace storetest;

namespace {

// The block layout as the first format wrote it, and what the second adds
// after the presence bits: a removed count and one count per column.
struct BlockShape {
  static constexpr size_t headerBytes = 64;
  uint32_t columns = 0, capacity = 0;
  explicit BlockShape(const std::string& block) {
    std::memcpy(&columns, block.data() + 8, 4);
    std::memcpy(&capacity, block.data() + 12, 4);
  }
  size_t summaryAt() const { return headerBytes + (1 + size_t{columns}) * capacity / 8; }
  static size_t aligned(size_t at) { return (at + 7) / 8 * 8; }
  size_t oldValuesAt() const { return aligned(summaryAt()); }
  size_t newValuesAt() const { return aligned(summaryAt() + 4 * (size_t{columns} + 1)); }
};

// The schema as files before the third format held it: without each
// class's chunk count after its attributes.
std::string schemaWithoutChunkCounts(const std::string& schema) {
  std::string old;
  size_t at = 0;
  const auto copy = [&](size_t bytes) {
    old += schema.substr(at, bytes);
    at += bytes;
  };
  const auto number = [&] {
    uint32_t value = 0;
    std::memcpy(&value, schema.data() + at, 4);
    copy(4);
    return value;
  };
  for (uint32_t classes = number(); classes > 0; --classes) {
    copy(number());  // the name
    number();        // the base
    for (uint32_t members = number(); members > 0; --members) {
      copy(number());  // the name
      copy(16);        // type, string length, array length, target
    }
    at += 8;
  }
  return old;
}

// The block without its summary, marked format 1 and without a checksum.
std::string inFirstFormat(const std::string& block) {
  const BlockShape shape(block);
  std::string old = block.substr(0, shape.summaryAt());
  old.resize(shape.oldValuesAt(), '\0');
  old += block.substr(shape.newValuesAt());
  const uint32_t format = 1;
  const uint64_t size = old.size();
  std::memcpy(old.data() + 4, &format, 4);
  std::memcpy(old.data() + 40, &size, 8);
  std::memset(old.data() + 48, 0, 16);
  return old;
}

class ChunkSummary : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Two full chunks and part of a third; "value" is missing once, in the
    // second chunk only.
    for (int i = 0; i < 9000; ++i) {
      zpiHandle<zzObj> o = store.createObject(node);
      objects.push_back(o);
      if (i != 5000) {
        ASSERT_TRUE(store.setInteger(o, slotOf(node, "value"), i));
      }
      ASSERT_TRUE(store.setText(o, slotOf(node, "name"), "n" + std::to_string(i % 100)));
    }
    store.removeObject(objects[7]);
    std::string message;
    auto db = zk::Database::open(file, zk::DatabaseMode::create, message);
    ASSERT_NE(db, nullptr) << message;
    ASSERT_TRUE(db->save("", message)) << message;
    db.reset();
    store.reset();
  }

  // Rewrites every chunk of the file (and, if given, its format mark).
  void rewrite(const std::function<std::string(const std::string&)>& change, uint32_t format = 0) {
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi chunks = 0, meta = 0;
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 4);
    mdb_env_set_mapsize(env, size_t{1} << 30);
    ASSERT_EQ(mdb_env_open(env, file.c_str(), MDB_NOSUBDIR, 0644), 0);
    ASSERT_EQ(mdb_txn_begin(env, nullptr, 0, &txn), 0);
    ASSERT_EQ(mdb_dbi_open(txn, "chunks", 0, &chunks), 0);
    ASSERT_EQ(mdb_dbi_open(txn, "meta", 0, &meta), 0);
    std::vector<std::pair<std::string, std::string>> blocks;
    MDB_cursor* cursor = nullptr;
    mdb_cursor_open(txn, chunks, &cursor);
    MDB_val key, value;
    for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
      blocks.emplace_back(std::string(static_cast<const char*>(key.mv_data), key.mv_size),
                          std::string(static_cast<const char*>(value.mv_data), value.mv_size));
    mdb_cursor_close(cursor);
    for (auto& [k, block] : blocks) {
      std::string changed = change(block);
      MDB_val keyValue{k.size(), k.data()}, data{changed.size(), changed.data()};
      ASSERT_EQ(mdb_put(txn, chunks, &keyValue, &data, 0), 0);
    }
    if (format != 0) {
      MDB_val formatKey{6, const_cast<char*>("format")}, formatValue{sizeof format, &format};
      ASSERT_EQ(mdb_put(txn, meta, &formatKey, &formatValue, 0), 0);
      MDB_val schemaKey{6, const_cast<char*>("schema")}, schema;
      ASSERT_EQ(mdb_get(txn, meta, &schemaKey, &schema), 0);
      std::string old = schemaWithoutChunkCounts(
          std::string(static_cast<const char*>(schema.mv_data), schema.mv_size));
      MDB_val oldSchema{old.size(), old.data()};
      ASSERT_EQ(mdb_put(txn, meta, &schemaKey, &oldSchema, 0), 0);
    }
    ASSERT_EQ(mdb_txn_commit(txn), 0);
    mdb_env_close(env);
  }

  std::unique_ptr<zk::Database> attached(zk::DatabaseMode mode) {
    std::string message;
    auto db = zk::Database::open(file, mode, message);
    EXPECT_NE(db, nullptr) << message;
    if (db && !db->attach(message)) {
      ADD_FAILURE() << message;
      return nullptr;
    }
    return db;
  }

  // The run of count objects from ordinal first, checked against resolve.
  ztiColumnRun runAt(const char* path, uint64_t first, size_t count) {
    ztiBaseType t{};
    bool s = false, r = false;
    int ok = 0;
    ztiQuery query(node, path, t, s, r, ok);
    ztiColumnRun run;
    EXPECT_TRUE(query.columnRun(store.objectAt(node, first), count, run)) << path << first;
    for (size_t i = 0; i < count && run.values != nullptr; ++i) {
      zpiHandle<zzObj> object = store.objectAt(node, first + i), holder;
      const void* value = nullptr;
      EXPECT_EQ(query.resolve(object, zzModeRead, holder, value), 1);
      const uint64_t bit = run.firstBit + i;
      EXPECT_EQ((run.presence[bit / 8] >> (bit % 8)) & 1U, value != nullptr ? 1U : 0U);
      if (run.complete) {
        EXPECT_NE(value, nullptr) << "complete, yet " << first + i << " has none";
      }
    }
    return run;
  }

  tooltest::ScratchDir dir;
  std::string file = dir.path() + "/store.zdb";
  std::vector<zpiHandle<zzObj>> objects;
};

TEST_F(ChunkSummary, ComesBackFromTheFileAndSaysWhichColumnsAreComplete) {
  auto db = attached(zk::DatabaseMode::readOnly);
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(runAt("value", 100, 1000).complete);
  EXPECT_FALSE(runAt("value", 4096, 1000).complete) << "object 5000 has no value";
  EXPECT_TRUE(runAt("name", 4096, 1000).complete);
  EXPECT_TRUE(runAt("value", 8192, 808).complete);
}

TEST_F(ChunkSummary, ThatDisagreesWithTheBitsIsADamagedFile) {
  rewrite([](std::string block) {
    const BlockShape shape(block);
    uint32_t count = 0;  // one more value than the bits hold, in column 0
    std::memcpy(&count, block.data() + shape.summaryAt() + 4, 4);
    ++count;
    std::memcpy(block.data() + shape.summaryAt() + 4, &count, 4);
    return block;
  });
  std::string message;
  auto db = zk::Database::open(file, zk::DatabaseMode::readOnly, message);
  ASSERT_NE(db, nullptr) << message;
  EXPECT_FALSE(db->attach(message));
  EXPECT_NE(message.find("damaged"), std::string::npos) << message;
}

TEST_F(ChunkSummary, FilesOfTheFirstFormatAreReadAndAppendedTo) {
  rewrite(inFirstFormat, 1);
  {
    auto db = attached(zk::DatabaseMode::readWrite);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->format(), 1u) << "the file's own format, as info tells it";
    EXPECT_FALSE(runAt("value", 100, 1000).complete) << "no summary: the bits say";
    EXPECT_TRUE(store.objectAt(node, 7).isEmpty());
    // Into the old last chunk, and on into a new one of the new format.
    for (int i = 0; i < 4000; ++i) {
      zpiHandle<zzObj> o = store.createObject(node);
      ASSERT_TRUE(store.setInteger(o, slotOf(node, "value"), 9000 + i));
      ASSERT_TRUE(store.setText(o, slotOf(node, "name"), "new"));
    }
    store.clearValue(store.objectAt(node, 3), slotOf(node, "value"));
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
  }
  store.reset();
  auto db = attached(zk::DatabaseMode::readOnly);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->format(), zk::kDatabaseFormat) << "a save marks the file with this format";
  ASSERT_EQ(store.objectCount(node), 12999u) << "one was removed";
  EXPECT_FALSE(runAt("value", 0, 7).complete);
  EXPECT_FALSE(runAt("value", 8192, 4096).complete) << "an old chunk stays as it was";
  EXPECT_TRUE(runAt("value", 12288, 712).complete);
  ztiBaseType t{};
  bool s = false, r = false;
  int ok = 0;
  ztiQuery name(node, "name", t, s, r, ok);
  for (uint64_t ordinal : {uint64_t{0}, uint64_t{8999}, uint64_t{9000}, uint64_t{12999}}) {
    zpiHandle<zzObj> object = store.objectAt(node, ordinal), holder;
    const void* value = nullptr;
    ASSERT_EQ(name.resolve(object, zzModeRead, holder, value), 1);
    EXPECT_STREQ(static_cast<const char*>(value),
                 ordinal < 9000 ? ("n" + std::to_string(ordinal % 100)).c_str() : "new");
  }
}

}  // namespace

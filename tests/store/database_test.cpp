// The store in a database file: every kind of value written and read back
// in place, writes refused on a read-only database, files of another kind or
// a newer format refused with a message, and appends that write only the
// chunks and indexes they change.
#include "zkernel/database.h"

#include <gtest/gtest.h>
#include <lmdb.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "../tool/scratchdir.h"
#include "storetest.h"
#include "zkernel/limits.h"

using namespace storetest;

namespace {

class DatabaseFile : public StoreTest {
 protected:
  const void* bytesOf(zpiHandle<zzObj> object, const char* path) {
    ztiBaseType type;
    bool stringFlag, crossesReference;
    int success;
    ztiQuery query(store.typeOf(object), path, type, stringFlag, crossesReference, success);
    zpiHandle<zzObj> holder;
    const void* value = nullptr;
    if (success == 0 || query.resolve(object, zzModeRead, holder, value) == 0) return nullptr;
    return value;
  }
  std::unique_ptr<zk::Database> open(zk::DatabaseMode mode) {
    std::string message;
    auto db = zk::Database::open(file, mode, message);
    EXPECT_NE(db, nullptr) << message;
    return db;
  }
  tooltest::ScratchDir dir;
  std::string file = dir.path() + "/store.zdb";
};

TEST_F(DatabaseFile, EveryKindOfValueComesBackFromTheFile) {
  std::vector<zpiHandle<zzObj>> made;
  for (int i = 0; i < 5000; ++i) {
    zpiHandle<zzObj> o = store.createObject(node);
    made.push_back(o);
    ASSERT_TRUE(store.setInteger(o, slotOf(node, "value"), i));
    ASSERT_TRUE(store.setText(o, slotOf(node, "name"), "n" + std::to_string(i % 1000)));
    ASSERT_TRUE(store.setText(o, slotOf(node, "wider"), "\xC3\xA9"));
    ASSERT_TRUE(store.setInteger(o, slotOf(node, "corners[2].y"), -i));
    if (i > 0) {
      ASSERT_TRUE(store.setReference(o, slotOf(node, "next"), made[static_cast<size_t>(i - 1)]));
    }
  }
  store.removeObject(made[17]);
  ASSERT_TRUE(store.createIndex(node, "value"));
  {
    auto db = open(zk::DatabaseMode::create);
    ASSERT_TRUE(db->isEmpty());
    std::string message;
    ASSERT_TRUE(db->save("the application's", message)) << message;
  }
  store.reset();
  auto db = open(zk::DatabaseMode::readOnly);
  std::string message;
  ASSERT_TRUE(db->attach(message)) << message;
  EXPECT_EQ(db->blob(), "the application's");
  EXPECT_EQ(store.classNamed("Node"), node);
  EXPECT_EQ(store.objectCount(node), 4999u);
  zpiHandle<zzObj> last = store.objectAt(node, 4999);
  int32_t value = 0;
  std::memcpy(&value, bytesOf(last, "next->next->value"), sizeof value);
  EXPECT_EQ(value, 4997);
  EXPECT_STREQ(static_cast<const char*>(bytesOf(last, "name")), "n999");
  EXPECT_EQ(std::u32string(static_cast<const char32_t*>(bytesOf(last, "wider"))), U"\u00E9");
  std::memcpy(&value, bytesOf(last, "corners[2].y"), sizeof value);
  EXPECT_EQ(value, -4999);
  EXPECT_TRUE(store.objectAt(node, 17).isEmpty()) << "a tombstone stays one";
  EXPECT_TRUE(store.hasIndex(node, "value"));
  EXPECT_FALSE(store.setInteger(last, slotOf(node, "value"), 1)) << "the file is read-only";
  EXPECT_TRUE(store.createObject(node).isEmpty());

  // Saving through a read-only database is refused.
  EXPECT_FALSE(db->save("", message));
}

TEST_F(DatabaseFile, FilesOfAnotherKindOrANewerFormatAreRefused) {
  // An LMDB file that some other program made, and one of a later format.
  auto make = [&](const std::string& path, bool ours, uint32_t format) {
    MDB_env* env = nullptr;
    MDB_txn* txn = nullptr;
    MDB_dbi dbi = 0;
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 4);
    ASSERT_EQ(mdb_env_open(env, path.c_str(), MDB_NOSUBDIR, 0644), 0);
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, ours ? "meta" : "other", MDB_CREATE, &dbi);
    std::string kind = "zqr database";
    MDB_val key{4, const_cast<char*>("kind")}, data{kind.size(), kind.data()};
    mdb_put(txn, dbi, &key, &data, 0);
    MDB_val formatKey{6, const_cast<char*>("format")}, formatValue{sizeof format, &format};
    mdb_put(txn, dbi, &formatKey, &formatValue, 0);
    mdb_txn_commit(txn);
    mdb_env_close(env);
  };
  make(dir.path() + "/other.zdb", false, 1);
  make(dir.path() + "/newer.zdb", true, zk::kDatabaseFormat + 1);
  std::string message;
  for (auto mode :
       {zk::DatabaseMode::readOnly, zk::DatabaseMode::readWrite, zk::DatabaseMode::create}) {
    EXPECT_EQ(zk::Database::open(dir.path() + "/other.zdb", mode, message), nullptr);
    EXPECT_NE(message.find("of another kind"), std::string::npos) << message;
    EXPECT_EQ(zk::Database::open(dir.path() + "/newer.zdb", mode, message), nullptr);
    EXPECT_NE(message.find("format " + std::to_string(zk::kDatabaseFormat + 1) + " is newer"),
              std::string::npos)
        << message;
  }
}

// Where the process maps the file from its first byte (LMDB tells the
// address only of a map at a fixed address).
uintptr_t mapOf(const std::string& file) {
  char real[PATH_MAX];
  EXPECT_NE(realpath(file.c_str(), real), nullptr);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions, offset, device, inode, path;
    fields >> range >> permissions >> offset >> device >> inode >> path;
    if (path == real && std::stoull(offset, nullptr, 16) == 0)
      return static_cast<uintptr_t>(std::stoull(range, nullptr, 16));
  }
  ADD_FAILURE() << "no map of " << file;
  return 0;
}

// Each value of the "chunks" and "indexes" trees, named by tree and key, with
// the address the process maps the file from.
void forEachValue(const std::string& file,
                  const std::function<void(const std::string&, const MDB_val&, uintptr_t)>& visit) {
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  mdb_env_create(&env);
  mdb_env_set_maxdbs(env, 4);
  EXPECT_EQ(mdb_env_open(env, file.c_str(), MDB_NOSUBDIR | MDB_RDONLY, 0644), 0);
  const uintptr_t map = mapOf(file);
  mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
  for (const char* tree : {"chunks", "indexes"}) {
    MDB_dbi dbi = 0;
    MDB_cursor* cursor = nullptr;
    EXPECT_EQ(mdb_dbi_open(txn, tree, 0, &dbi), 0);
    mdb_cursor_open(txn, dbi, &cursor);
    MDB_val key, value;
    for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
         rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
      visit(std::string(tree) + ":" + std::string(static_cast<char*>(key.mv_data), key.mv_size),
            value, map);
    mdb_cursor_close(cursor);
  }
  mdb_txn_abort(txn);
  mdb_env_close(env);
}

// Where each value lies in the file.  A value LMDB did not write again keeps
// its pages; one written again, even with the same bytes, moves to new ones.
std::map<std::string, uintptr_t> placesOfValues(const std::string& file) {
  std::map<std::string, uintptr_t> places;
  forEachValue(file, [&](const std::string& name, const MDB_val& value, uintptr_t map) {
    places[name] = reinterpret_cast<uintptr_t>(value.mv_data) - map;
  });
  return places;
}

// Each value's bytes.
std::map<std::string, std::string> valuesOf(const std::string& file) {
  std::map<std::string, std::string> values;
  forEachValue(file, [&](const std::string& name, const MDB_val& value, uintptr_t) {
    values[name].assign(static_cast<const char*>(value.mv_data), value.mv_size);
  });
  return values;
}

std::string chunkOf(uint32_t type, uint64_t chunk) {
  std::string key = "chunks:";
  for (int i = 0; i < 4; ++i) key += static_cast<char>(type >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i) key += static_cast<char>(chunk >> (56 - 8 * i));
  return key;
}
std::string indexOf(uint32_t type, const std::string& path) {
  return "indexes:" + chunkOf(type, 0).substr(7, 4) + path;
}

constexpr uint64_t chunkRows = uint64_t{1} << zk::kChunkRowsShift;

class Appends : public DatabaseFile {
 protected:
  // Points with x = ordinal and y = -ordinal, saved as a new database.
  void saveNew(uint64_t count, const std::vector<std::string>& indexes) {
    addPoints(count);
    for (const std::string& path : indexes) ASSERT_TRUE(store.createIndex(point, path));
    auto db = open(zk::DatabaseMode::create);
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  }
  void addPoints(uint64_t count) {
    const uint64_t from = store.objectCount(point);
    for (uint64_t i = from; i < from + count; ++i) {
      zpiHandle<zzObj> o = store.createObject(point);
      ASSERT_TRUE(store.setInteger(o, slotOf(point, "x"), static_cast<int64_t>(i)));
      ASSERT_TRUE(store.setInteger(o, slotOf(point, "y"), -static_cast<int64_t>(i)));
    }
  }
  std::unique_ptr<zk::Database> attached(zk::DatabaseMode mode) {
    auto db = open(mode);
    std::string message;
    EXPECT_TRUE(db != nullptr && db->attach(message)) << message;
    return db;
  }
  int32_t valueAt(uint64_t ordinal, const char* path) {
    int32_t value = 0;
    const void* bytes = bytesOf(store.objectAt(point, ordinal), path);
    EXPECT_NE(bytes, nullptr) << ordinal;
    if (bytes != nullptr) std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // Every point of the file read back: x = ordinal, y = -ordinal.
  void expectPoints(uint64_t count) {
    auto db = attached(zk::DatabaseMode::readOnly);
    ASSERT_EQ(store.objectCount(point), count);
    for (uint64_t i = 0; i < count; ++i) {
      ASSERT_EQ(valueAt(i, "x"), static_cast<int32_t>(i));
      ASSERT_EQ(valueAt(i, "y"), -static_cast<int32_t>(i));
    }
    store.reset();
  }
};

TEST_F(Appends, WriteOnlyTheChunksTheyChange) {
  struct Case {
    const char* what;
    uint64_t stored, added;
    uint64_t keptChunks;  // the chunks before that stay where they were
  };
  const Case cases[] = {
      {"onto a partial last chunk", chunkRows + 100, 50, 1},
      {"filling the last chunk and adding one", chunkRows + 100, chunkRows, 1},
      {"after a full last chunk", 2 * chunkRows, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(file.c_str());
    store.reset();
    SetUp();
    saveNew(c.stored, {"x"});
    const auto before = placesOfValues(file);
    {
      auto db = attached(zk::DatabaseMode::readWrite);
      addPoints(c.added);
      std::string message;
      ASSERT_TRUE(db->save("", message)) << message;
      store.reset();
    }
    const auto after = placesOfValues(file);
    const uint64_t total = c.stored + c.added;
    const uint64_t chunks = (total + chunkRows - 1) / chunkRows;
    for (uint64_t k = 0; k < chunks; ++k) {
      ASSERT_TRUE(after.count(chunkOf(point, k))) << k;
      if (k < c.keptChunks) {
        EXPECT_EQ(after.at(chunkOf(point, k)), before.at(chunkOf(point, k))) << "chunk " << k;
      } else if (before.count(chunkOf(point, k))) {
        EXPECT_NE(after.at(chunkOf(point, k)), before.at(chunkOf(point, k))) << "chunk " << k;
      }
    }
    EXPECT_FALSE(after.count(chunkOf(point, chunks)));
    EXPECT_NE(after.at(indexOf(point, "x")), before.at(indexOf(point, "x")))
        << "the index of the appended class follows its objects";
    expectPoints(total);
  }
}

TEST_F(Appends, ANewIndexLeavesTheChunksAndTheOtherIndexesWhereTheyWere) {
  saveNew(3 * chunkRows, {"x"});
  const auto before = placesOfValues(file);
  {
    auto db = attached(zk::DatabaseMode::readWrite);
    ASSERT_TRUE(store.createIndex(point, "y"));
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  }
  auto after = placesOfValues(file);
  ASSERT_TRUE(after.count(indexOf(point, "y")));
  after.erase(indexOf(point, "y"));
  EXPECT_EQ(after, before);
  auto db = attached(zk::DatabaseMode::readOnly);
  EXPECT_EQ(store.indexedPaths(point), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(store.objectCount(point), 3 * chunkRows);
}

TEST_F(Appends, ChangesToStoredObjectsRewriteTheirChunkOnlyWhenSaved) {
  saveNew(2 * chunkRows + 5, {});
  const auto before = placesOfValues(file);
  {
    // Abandoned: the file stays as it was.
    auto db = attached(zk::DatabaseMode::readWrite);
    ASSERT_TRUE(store.setInteger(store.objectAt(point, 7), slotOf(point, "x"), 1000));
    store.removeObject(store.objectAt(point, 8));
    addPoints(10);
    store.reset();
  }
  EXPECT_EQ(placesOfValues(file), before);
  expectPoints(2 * chunkRows + 5);
  {
    auto db = attached(zk::DatabaseMode::readWrite);
    ASSERT_TRUE(store.setInteger(store.objectAt(point, chunkRows + 7), slotOf(point, "x"), 1000));
    store.removeObject(store.objectAt(point, chunkRows + 8));
    EXPECT_EQ(valueAt(chunkRows + 7, "x"), 1000) << "the copy is what the store reads";
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  }
  const auto after = placesOfValues(file);
  EXPECT_EQ(after.at(chunkOf(point, 0)), before.at(chunkOf(point, 0)));
  EXPECT_NE(after.at(chunkOf(point, 1)), before.at(chunkOf(point, 1)));
  EXPECT_EQ(after.at(chunkOf(point, 2)), before.at(chunkOf(point, 2)));
  auto db = attached(zk::DatabaseMode::readOnly);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(valueAt(chunkRows + 7, "x"), 1000);
  EXPECT_TRUE(store.objectAt(point, chunkRows + 8).isEmpty());
  EXPECT_EQ(valueAt(chunkRows + 9, "x"), static_cast<int32_t>(chunkRows + 9));
  EXPECT_EQ(store.objectCount(point), 2 * chunkRows + 4);
}

// A database's chunk is read where the file holds it until it is first
// changed, then from its copy: a reader that kept its place in the file's
// block must read the copy from then on.
TEST_F(Appends, AReaderThatKeptItsPlaceReadsAChangedChunkFromItsCopy) {
  saveNew(chunkRows + 5, {});
  auto db = attached(zk::DatabaseMode::readWrite);
  ztiBaseType type;
  bool stringFlag, crossesReference;
  int success;
  ztiQuery query(point, "x", type, stringFlag, crossesReference, success);
  ASSERT_EQ(success, 1);
  ztiReadPlace place;
  auto xAt = [&](uint64_t ordinal) {
    const ztiValueRead read = query.read(store.objectAt(point, ordinal), place);
    int32_t x = 0;
    if (read.value != nullptr) std::memcpy(&x, read.value, sizeof x);
    return x;
  };
  ASSERT_EQ(xAt(6), 6);
  ASSERT_TRUE(store.setInteger(store.objectAt(point, 7), slotOf(point, "x"), 1000));
  EXPECT_EQ(xAt(7), 1000);
  EXPECT_EQ(xAt(6), 6);
  const zpiHandle<zzObj> gone = store.objectAt(point, chunkRows + 1);
  ASSERT_EQ(query.read(gone, place).followed, 1);
  store.removeObject(gone);
  EXPECT_EQ(query.read(gone, place).followed, 0);
  EXPECT_EQ(xAt(chunkRows + 2), static_cast<int32_t>(chunkRows + 2));
  store.reset();
}

TEST_F(Appends, AStoreEmptiedAfterAttachingReplacesTheFile) {
  saveNew(3 * chunkRows, {"x"});
  {
    auto db = attached(zk::DatabaseMode::readWrite);
    SetUp();  // a reset and the classes again: not the file's any more
    addPoints(10);
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  }
  expectPoints(10);
  auto db = attached(zk::DatabaseMode::readOnly);
  EXPECT_TRUE(store.indexedPaths(point).empty());
}

// Chunks written into the transaction as the store completes them
// (writeAsCompleted) make the file a plain save makes, byte for byte: texts
// cut to their used part, chunks changed after they went in written again,
// an append's last chunk replaced.
TEST_F(Appends, ChunksWrittenAsCompletedMakeTheFileASaveMakes) {
  struct Case {
    const char* what;
    uint64_t stored;  // points saved before, 0 for a new database
    uint64_t added;
    bool changeWritten;  // change and remove objects of the first chunk once it went in
  };
  const Case cases[] = {
      {"a new database", 0, 2 * chunkRows + 100, false},
      {"a new database, a written chunk changed", 0, 2 * chunkRows + 100, true},
      {"onto a partial last chunk", chunkRows + 100, 2 * chunkRows, false},
      {"onto a partial last chunk, a written chunk changed", chunkRows + 100, 2 * chunkRows, true},
  };
  auto load = [&](const Case& c, bool asCompleted) {
    std::remove(file.c_str());
    store.reset();
    SetUp();
    if (c.stored > 0) saveNew(c.stored, {"x"});
    auto db = c.stored > 0 ? attached(zk::DatabaseMode::readWrite) : open(zk::DatabaseMode::create);
    if (asCompleted) {
      ASSERT_TRUE(db->writeAsCompleted());
    }
    // Texts make chunks whose text area has room left when they are full.
    for (uint64_t i = 0; i < c.added; ++i) {
      zpiHandle<zzObj> o = store.createObject(node);
      ASSERT_TRUE(store.setText(o, slotOf(node, "name"), std::to_string(i % 997)));
    }
    addPoints(c.added);
    if (c.changeWritten) {
      const uint64_t first = c.stored / chunkRows * chunkRows;
      ASSERT_TRUE(store.setInteger(store.objectAt(point, first + 5), slotOf(point, "y"), 5));
      store.removeObject(store.objectAt(point, first + 6));
      ASSERT_TRUE(store.setText(store.objectAt(node, 7), slotOf(node, "name"), "changed"));
    }
    if (c.stored == 0) {
      ASSERT_TRUE(store.createIndex(point, "x"));
    }
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c, false);
    const auto saved = valuesOf(file);
    load(c, true);
    EXPECT_EQ(valuesOf(file), saved);
    if (c.changeWritten) continue;
    if (c.stored == 0) {
      auto db = attached(zk::DatabaseMode::readOnly);
      EXPECT_STREQ(static_cast<const char*>(bytesOf(store.objectAt(node, c.added - 1), "name")),
                   std::to_string((c.added - 1) % 997).c_str());
      store.reset();
    }
    expectPoints(c.stored + c.added);
  }
}

// Objects made first and written by Appenders on several threads, each a
// run of whole chunks, go in from those threads as each finishes a chunk:
// the file is the one a plain save makes, byte for byte, a chunk changed
// after it went in is written again, and a load emptied before its save
// writes what the store holds then.
TEST_F(Appends, ChunksWrittenOnSeveralThreadsMakeTheFileASaveMakes) {
  constexpr uint64_t threads = 4;
  constexpr uint64_t objects = threads * 2 * chunkRows + 100;
  enum class After { nothing, change, empty };
  auto load = [&](bool asCompleted, After after) {
    std::remove(file.c_str());
    SetUp();
    auto db = open(zk::DatabaseMode::create);
    if (asCompleted) {
      ASSERT_TRUE(db->writeAsCompleted());
    }
    std::vector<zpiHandle<zzObj>> made;
    ASSERT_TRUE(store.appendObjects(node, objects, made));
    const zk::Slot name = slotOf(node, "name"), value = slotOf(node, "value");
    auto write = [&](uint64_t first, uint64_t end) {
      zk::Store::Appender appender(store, node, first);
      for (uint64_t i = first; i < end; ++i) {
        if (appender.append().isEmpty() || !appender.setText(name, std::to_string(i % 997)) ||
            !appender.setInteger(value, static_cast<int64_t>(i)))
          ADD_FAILURE() << i;
      }
    };
    std::vector<std::thread> writers;
    const uint64_t share = objects / threads / chunkRows * chunkRows;
    for (uint64_t t = 0; t < threads; ++t)
      writers.emplace_back(write, t * share, t + 1 == threads ? objects : (t + 1) * share);
    for (std::thread& writer : writers) writer.join();
    if (after == After::change) {
      ASSERT_TRUE(store.setInteger(store.objectAt(node, 5), value, -5));
      store.removeObject(store.objectAt(node, chunkRows + 6));
    }
    if (after == After::empty) {
      ASSERT_TRUE(store.removeAllObjects(node));
      addPoints(10);
    }
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  };
  for (After after : {After::nothing, After::change, After::empty}) {
    SCOPED_TRACE(static_cast<int>(after));
    load(false, after);
    const auto saved = valuesOf(file);
    load(true, after);
    EXPECT_EQ(valuesOf(file), saved);
  }
  expectPoints(10);
}

// Chunks that went in stop standing for the store when it drops them (a
// reset, a class emptied): save then writes the store as it is over emptied
// trees, as it does for a store that is not the file's.  Abandoned, the write
// leaves the file as it was, copies in flight included.
TEST_F(Appends, ChunksWrittenAsCompletedGiveWayToWhatTheStoreHoldsAtSave) {
  struct Case {
    const char* what;
    uint64_t stored;
    std::function<void()> drop;
  };
  const Case cases[] = {
      {"a reset, new database", 0, [&] { SetUp(); }},
      {"a reset, attached", chunkRows + 100, [&] { SetUp(); }},
      {"the class emptied, new database", 0, [&] { ASSERT_TRUE(store.removeAllObjects(point)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(file.c_str());
    store.reset();
    SetUp();
    if (c.stored > 0) saveNew(c.stored, {"x"});
    {
      auto db =
          c.stored > 0 ? attached(zk::DatabaseMode::readWrite) : open(zk::DatabaseMode::create);
      ASSERT_TRUE(db->writeAsCompleted());
      addPoints(3 * chunkRows);
      c.drop();
      addPoints(10);
      std::string message;
      ASSERT_TRUE(db->save("", message)) << message;
      store.reset();
    }
    expectPoints(10);
  }

  std::remove(file.c_str());
  SetUp();
  saveNew(chunkRows + 100, {"x"});
  const auto before = valuesOf(file);
  {
    auto db = attached(zk::DatabaseMode::readWrite);
    ASSERT_TRUE(db->writeAsCompleted());
    addPoints(5 * chunkRows);
  }
  store.reset();
  EXPECT_EQ(valuesOf(file), before);
  expectPoints(chunkRows + 100);
}

// Chunks committed while the load goes on are read from the file from then
// on, their heap copies freed: the rest of the load reads them there (an
// index built over them), and a change to one copies it back and writes it
// again at save.
TEST_F(Appends, ChunksCommittedDuringALoadServeItFromTheFile) {
  {
    auto db = open(zk::DatabaseMode::create);
    ASSERT_TRUE(db->writeAsCompleted());
    addPoints(3 * chunkRows);
    // Time for the stager's commits; the next completed chunk takes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    addPoints(2 * chunkRows + 10);
    for (uint64_t i = 0; i < store.objectCount(point); i += 97)
      ASSERT_EQ(valueAt(i, "y"), -static_cast<int32_t>(i)) << i;
    ASSERT_TRUE(store.setInteger(store.objectAt(point, 5), slotOf(point, "y"), 5));
    store.removeObject(store.objectAt(point, chunkRows + 6));
    ASSERT_TRUE(store.createIndex(point, "x"));
    std::string message;
    ASSERT_TRUE(db->save("", message)) << message;
    store.reset();
  }
  auto db = attached(zk::DatabaseMode::readOnly);
  ASSERT_EQ(store.objectCount(point), 5 * chunkRows + 9) << "one removed";
  EXPECT_EQ(valueAt(5, "y"), 5);
  EXPECT_TRUE(store.objectAt(point, chunkRows + 6).isEmpty());
  for (uint64_t i = 0; i < 5 * chunkRows + 10; ++i) {
    if (i == 5 || i == chunkRows + 6) continue;
    ASSERT_EQ(valueAt(i, "x"), static_cast<int32_t>(i));
    ASSERT_EQ(valueAt(i, "y"), -static_cast<int32_t>(i));
  }
  EXPECT_EQ(store.indexedPaths(point), std::vector<std::string>{"x"});
  store.reset();
}

// Chunks of a class the save leaves out cannot be taken back: the save is
// refused, and what was committed of them is removed.  A store that is not
// the file's replaces it at save, so none of its chunks go in before.
TEST_F(Appends, ASaveOfFewerClassesThanWereWrittenIsRefused) {
  {
    auto db = open(zk::DatabaseMode::create);
    ASSERT_TRUE(db->writeAsCompleted(0));
    for (uint64_t i = 0; i < 3 * chunkRows; ++i) ASSERT_FALSE(store.createObject(node).isEmpty());
    std::string message;
    EXPECT_FALSE(db->save("", message, point));
    EXPECT_NE(message.find("chunks of classes it does not save"), std::string::npos) << message;
  }
  std::string message;
  EXPECT_EQ(zk::Database::open(file, zk::DatabaseMode::readOnly, message), nullptr);
  EXPECT_NE(message.find("not a zqr database"), std::string::npos) << message;
  store.reset();
  SetUp();
  saveNew(100, {});
  const auto before = valuesOf(file);
  EXPECT_EQ(before.size(), 1u) << "a chunk of the refused save stayed";
  SetUp();
  auto db = open(zk::DatabaseMode::create);
  EXPECT_FALSE(db->writeAsCompleted(0));
  db.reset();
  store.reset();
  EXPECT_EQ(valuesOf(file), before);
}

}  // namespace

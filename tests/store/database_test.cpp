// The store in a database file: every kind of value written and read back
// in place, writes refused on a read-only database, and files of another
// kind or a newer format refused with a message.
#include "zkernel/database.h"

#include <gtest/gtest.h>
#include <lmdb.h>

#include <cstring>
#include <memory>
#include <string>

#include "../tool/scratchdir.h"
#include "storetest.h"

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
    EXPECT_NE(message.find("format 2 is newer"), std::string::npos) << message;
  }
}

}  // namespace

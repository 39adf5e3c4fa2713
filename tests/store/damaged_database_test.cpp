// A damaged database file is refused with a message, never a crash: the
// kinds of damage that once aborted the process or faulted through the map,
// and a loop that flips bytes all over a real file and reads what opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/chunkbytes.h"
#include "../tool/scratchdir.h"
#include "storetest.h"
#include "zkernel/database.h"
#include "zkernel/lookupkey.h"

using namespace storetest;

namespace {

// Where LMDB keeps what the cases below damage (a 64-bit build's layout).
constexpr size_t metaBytes = 16;        // page header before a meta page's fields
constexpr size_t pageSizeAt = 24;       // in the free-page tree's record
constexpr size_t mainRootAt = 72 + 40;  // the main tree record's root
constexpr size_t txnidAt = 128;         // the meta page's transaction number

class DamagedDatabase : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    for (int i = 0; i < 300; ++i) {
      zpiHandle<zzObj> o = store.createObject(node);
      ASSERT_TRUE(store.setInteger(o, slotOf(node, "value"), i));
      ASSERT_TRUE(store.setText(o, slotOf(node, "name"), "n" + std::to_string(i)));
      ASSERT_TRUE(store.setText(o, slotOf(node, "wider"), "\xC3\xA9"));
    }
    ASSERT_TRUE(store.createIndex(node, "value"));
    namePrefix = slotOf(node, "name").prefix;
    widePrefix = slotOf(node, "wide").prefix;
    widerPrefix = slotOf(node, "wider").prefix;
    // Two saves, so that the file has a list of free pages as well.
    for (int save = 0; save < 2; ++save) {
      std::string message;
      auto db = zk::Database::open(file, zk::DatabaseMode::create, message);
      ASSERT_NE(db, nullptr) << message;
      ASSERT_TRUE(db->save("blob", message)) << message;
    }
    store.reset();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    good = bytes.str();
    uint32_t pageSize = 0;
    std::memcpy(&pageSize, good.data() + metaBytes + pageSizeAt, sizeof pageSize);
    pageBytes = pageSize;
  }

  // Opens the bytes as a file in `mode` and reads every text of every
  // object; the message when it is refused.
  std::string openAndRead(const std::string& bytes, zk::DatabaseMode mode) {
    std::string path = dir.write("damaged.zdb", bytes);
    std::string message;
    {
      auto db = zk::Database::open(path, mode, message);
      if (db && db->attach(message)) {
        message.clear();
        for (uint32_t type = 1; store.hasClass(type); ++type)
          for (uint64_t i = 0; i < store.objectCount(type); ++i) (void)store.objectAt(type, i);
        if (store.hasClass(node))
          for (uint64_t i = 0; i < store.objectCount(node); ++i) readTexts(store.objectAt(node, i));
      }
      store.reset();
    }
    std::remove(path.c_str());
    std::remove((path + "-lock").c_str());
    return message;
  }

  void readTexts(zpiHandle<zzObj> object) {
    if (object.isEmpty()) return;
    for (const char* path : {"name", "wider"}) {
      ztiBaseType type;
      bool stringFlag, crossesReference;
      int success;
      ztiQuery query(node, path, type, stringFlag, crossesReference, success);
      zpiHandle<zzObj> holder;
      const void* value = nullptr;
      if (success != 0 && query.resolve(object, zzModeRead, holder, value) != 0 && value)
        (void)std::strlen(static_cast<const char*>(value));
    }
  }

  void put64(std::string& bytes, size_t at, uint64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  }

  // Changes row 0's cell of the column `prefix` bytes into a row, in every
  // chunk of every copy the file holds (the first save's pages are still in
  // it).  The cells begin where chunkbytes.h finds them.
  void changeFirstCell(std::string& bytes, uint32_t prefix,
                       const std::function<uint32_t(uint32_t)>& change) {
    for (size_t at = bytes.find("ZKCH"); at != std::string::npos; at = bytes.find("ZKCH", at + 1)) {
      uint32_t capacity = 0, rowWidth = 0;
      uint64_t textBytes = 0, blockBytes = 0;
      std::memcpy(&capacity, bytes.data() + at + 12, 4);
      std::memcpy(&rowWidth, bytes.data() + at + 20, 4);
      std::memcpy(&textBytes, bytes.data() + at + 32, 8);
      std::memcpy(&blockBytes, bytes.data() + at + 40, 8);
      const size_t cell =
          at + blockBytes - textBytes - uint64_t{capacity} * rowWidth + uint64_t{capacity} * prefix;
      uint32_t value = 0;
      std::memcpy(&value, bytes.data() + cell, 4);
      value = change(value);
      std::memcpy(bytes.data() + cell, &value, 4);
    }
  }

  tooltest::ScratchDir dir;
  std::string file = dir.path() + "/store.zdb";
  uint32_t namePrefix = 0, widePrefix = 0, widerPrefix = 0;  // of Node's text cells
  std::string good;
  size_t pageBytes = 0;
};

TEST_F(DamagedDatabase, DamageThatOnceEndedTheProcessIsAMessage) {
  const uint64_t lastPage = good.size() / pageBytes - 1;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  } cases[] = {
      {"a page size of zero (LMDB divides by it)",
       [&](std::string& b) {
         for (size_t meta : {size_t{0}, pageBytes})
           std::memset(b.data() + meta + metaBytes + pageSizeAt, 0, 4);
       },
       "page size is 0"},
      {"a page size of zero on the second meta page only (LMDB may take the newer's)",
       [&](std::string& b) { std::memset(b.data() + pageBytes + metaBytes + pageSizeAt, 0, 4); },
       "different page sizes"},
      {"the main tree's root on a meta page (LMDB asserts root > 1)",
       [&](std::string& b) {
         for (size_t meta : {size_t{0}, pageBytes}) put64(b, meta + metaBytes + mainRootAt, 1);
       },
       "lies outside the file"},
      {"the newer meta page's number odd on the first (LMDB reads the other, here damaged)",
       [&](std::string& b) {
         put64(b, metaBytes + txnidAt, 99);
         put64(b, pageBytes + metaBytes + mainRootAt, 1);
       },
       "do not name the state"},
      {"the main tree's root past the file's end (a fault through the map)",
       [&](std::string& b) {
         for (size_t meta : {size_t{0}, pageBytes})
           put64(b, meta + metaBytes + mainRootAt, lastPage + 100);
       },
       "lies outside the file"},
      {"every tree page numbered as another",
       [&](std::string& b) {
         for (size_t page = 2; page <= lastPage; ++page) {
           uint16_t flags = 0;
           std::memcpy(&flags, b.data() + page * pageBytes + 10, sizeof flags);
           if (flags == 0x01 || flags == 0x02) put64(b, page * pageBytes, page + 1);
         }
       },
       "another page's number"},
      {"a chunk's texts said to end before they do",
       [&](std::string& b) {
         // Every copy: the first save's pages are still in the file.
         for (size_t at = b.find("ZKCH"); at != std::string::npos; at = b.find("ZKCH", at + 1))
           put64(b, at + 24, 1);  // textUsed
       },
       "a chunk does not fit its class"},
      {"an 8-bit text's offset past its chunk's texts",
       [&](std::string& b) {
         changeFirstCell(b, namePrefix, [](uint32_t) { return 0x7fffffffU; });
       },
       "a chunk does not fit its class"},
      {"a 32-bit text's offset inside the texts but not on a character",
       [&](std::string& b) {
         changeFirstCell(b, widerPrefix, [](uint32_t offset) { return offset + 1; });
       },
       "a chunk does not fit its class"},
      {"the file cut in half", [&](std::string& b) { b.resize(b.size() / 2); }, "truncated"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    for (auto mode : {zk::DatabaseMode::readOnly, zk::DatabaseMode::readWrite}) {
      std::string message = openAndRead(bytes, mode);
      EXPECT_NE(message.find("the database file is damaged"), std::string::npos)
          << c.what << ": " << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
  }
  EXPECT_EQ(openAndRead(good, zk::DatabaseMode::readOnly), "") << "the undamaged file opens";
  // A row without a value reads no text, whatever its cell holds (no row has
  // a "wide" text): a reader need not refuse it.
  std::string absent = good;
  changeFirstCell(absent, widePrefix, [](uint32_t) { return 0xffffffffU; });
  EXPECT_EQ(openAndRead(absent, zk::DatabaseMode::readOnly), "");
}

// A changed byte inside a chunk's values is data to a reader that trusts
// it (here a byte of an object's value).  Its checksum
// finds it: verify names the chunk, and a writer refuses to attach, so that
// a load never writes the damage back under a new checksum.
TEST_F(DamagedDatabase, AChangedValueByteFailsItsChunksChecksum) {
  auto opened = [&](const std::string& bytes, zk::DatabaseMode mode, std::string& message) {
    std::remove((file + "-lock").c_str());
    dir.write("store.zdb", bytes);
    return zk::Database::open(file, mode, message);
  };
  std::string message;
  zk::Database::ChunkCheck check;
  {
    auto db = opened(good, zk::DatabaseMode::readOnly, message);
    ASSERT_NE(db, nullptr) << message;
    ASSERT_TRUE(db->verify(message, check)) << message;
    EXPECT_EQ(check.chunks, 1u) << "300 objects, one chunk";
    EXPECT_EQ(check.withoutChecksum, 0u);
  }
  std::string bytes = good;
  testsupport::changeFirstValueByteOfEachChunk(bytes);
  {
    auto db = opened(bytes, zk::DatabaseMode::readOnly, message);
    ASSERT_NE(db, nullptr) << message;
    ASSERT_TRUE(db->attach(message)) << "a reader does not check: " << message;
    EXPECT_FALSE(db->verify(message, check));
    EXPECT_NE(message.find("the database file is damaged (chunk 0 of the class of type "),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("do not match their checksum"), std::string::npos) << message;
    store.reset();
  }
  auto writer = opened(bytes, zk::DatabaseMode::readWrite, message);
  ASSERT_NE(writer, nullptr) << message;
  EXPECT_FALSE(writer->attach(message));
  EXPECT_NE(message.find("do not match their checksum"), std::string::npos) << message;
  EXPECT_FALSE(store.hasClass(1)) << "the store is left empty";
  writer.reset();

  // A chunk written before chunks carried checksums is counted, not checked.
  bytes = good;
  for (size_t at = bytes.find("ZKCH"); at != std::string::npos; at = bytes.find("ZKCH", at + 1))
    std::memset(bytes.data() + at + 48, 0, 16);
  writer = opened(bytes, zk::DatabaseMode::readWrite, message);
  ASSERT_NE(writer, nullptr) << message;
  EXPECT_TRUE(writer->attach(message)) << message;
  EXPECT_TRUE(writer->verify(message, check)) << message;
  EXPECT_EQ(check.withoutChecksum, 1u);
}

// Every byte of a page header or a tree record matters to LMDB, and most
// other bytes to the store: flipping them one at a time over the whole file
// either leaves a file that reads or gives a message.
// Under the sanitizers each open costs some twenty times as much, so there
// every other header byte and fewer of the bytes past the headers are tried.
#ifdef ZQR_SANITIZED_BUILD
constexpr size_t headerStride = 2;
constexpr size_t bodyStride = 509;
#else
constexpr size_t headerStride = 1;
constexpr size_t bodyStride = 61;
#endif

TEST_F(DamagedDatabase, FlippedBytesAnywhereGiveAFileThatReadsOrAMessage) {
  for (size_t at = 0; at < good.size(); at += at % pageBytes < 64 ? headerStride : bodyStride) {
    for (unsigned char mask : {0x01, 0x80, 0xff}) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ mask);
      std::string message = openAndRead(bytes, zk::DatabaseMode::readOnly);
      if (!message.empty()) {
        EXPECT_EQ(message.rfind(dir.path(), 0), 0u) << "byte " << at << ": " << message;
      }
    }
  }
}

// An index entry that names an object another entry names already (a
// damaged file) is one candidate, whichever order the candidates are asked
// in: a count that takes them in the index's order must not count it twice.
TEST_F(DamagedDatabase, AnObjectTheIndexNamesTwiceIsOneCandidate) {
  // value = i, so entry i is (key of i, ordinal i), the keys one apart:
  // entry 11 is made to name object 10 as entry 10 does.
  std::string bytes = good;
  size_t damaged = 0;
  for (size_t at = 8; at + 32 <= bytes.size(); at += 8) {
    uint64_t key = 0, ordinal = 0, nextKey = 0, nextOrdinal = 0;
    std::memcpy(&key, bytes.data() + at - 8, 8);
    std::memcpy(&ordinal, bytes.data() + at, 8);
    std::memcpy(&nextKey, bytes.data() + at + 8, 8);
    std::memcpy(&nextOrdinal, bytes.data() + at + 16, 8);
    if (ordinal != 10 || nextOrdinal != 11 || nextKey != key + 1) continue;
    put64(bytes, at + 16, 10);
    ++damaged;
  }
  ASSERT_GT(damaged, 0u);
  dir.write("store.zdb", bytes);
  std::string message;
  auto db = zk::Database::open(file, zk::DatabaseMode::readOnly, message);
  ASSERT_NE(db, nullptr) << message;
  ASSERT_TRUE(db->attach(message)) << message;
  int32_t low = 5, high = 20;
  zzGreaterThanEqualLookupField from(node, "value", &low);
  zzLessThanLookupField below(node, "value", &high);
  zzLookupKey key(node, 20);
  key.addField(from);
  key.addField(below);
  std::vector<zpiHandle<zzObj>> inCreationOrder, inAnyOrder;
  ASSERT_TRUE(store.selectCandidates(key, inCreationOrder));
  ASSERT_TRUE(store.selectCandidates(key, inAnyOrder, zk::CandidateOrder::any));
  EXPECT_EQ(inCreationOrder.size(), 14u) << "object 11 is named by no entry";
  std::sort(inAnyOrder.begin(), inAnyOrder.end(),
            [](zpiHandle<zzObj> a, zpiHandle<zzObj> b) { return a.get() < b.get(); });
  EXPECT_EQ(inAnyOrder, inCreationOrder);
  store.reset();
}

}  // namespace

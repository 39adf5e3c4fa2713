// A database's records as the tool reads them back for --db: by ordinal
// when its class holds nothing else, listed when objects were removed, and
// the record numbers a query answers with in either case.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "databasefile.h"
#include "runner.h"
#include "scratchdir.h"
#include "zkernel/database.h"
#include "zkernel/store.h"

namespace {

struct Case {
  const char* what;
  std::vector<uint64_t> removed;  // ordinals removed before the save
  bool byOrdinal;
};

// Ten objects with id = 10 * ordinal, saved as the tool saves a data set;
// the removed ones are gone from the file's class.
void saveObjects(const std::string& path, const std::vector<uint64_t>& removed) {
  zk::Store& store = zk::Store::instance();
  store.reset();
  const uint32_t type = store.defineClass("Record", {{"id", ztiInt64}});
  ASSERT_NE(type, 0u);
  const zk::Slot id = *store.slot(type, "id");
  for (int64_t i = 0; i < 10; ++i)
    ASSERT_TRUE(store.setInteger(store.createObject(type), id, 10 * i));
  for (uint64_t ordinal : removed) store.removeObject(store.objectAt(type, ordinal));
  zqrtool::Dataset data;
  data.typeNumber = type;
  data.paths = {"id"};
  data.schema = {{"id", zqrtool::ColumnType::int64}};
  std::string message;
  auto database = zk::Database::open(path, zk::DatabaseMode::create, message);
  ASSERT_NE(database, nullptr) << message;
  ASSERT_TRUE(database->save(zqrtool::databaseBlob(data), message)) << message;
  store.reset();
}

TEST(DatabaseRecords, AreTheLiveObjectsInOrderAndAnswerWithTheirNumbers) {
  const Case cases[] = {
      {"none removed", {}, true},
      {"the first and one inside removed", {0, 4}, false},
      {"the last removed", {9}, false},
  };
  for (const Case& c : cases) {
    tooltest::ScratchDir dir;
    const std::string path = dir.path() + "/records.zdb";
    saveObjects(path, c.removed);
    std::optional<zqrtool::Dataset> data;
    auto database = zqrtool::openDatabaseForReading(path, data);
    ASSERT_NE(database, nullptr) << c.what;
    zk::Store& store = zk::Store::instance();
    const zk::Slot id = *store.slot(data->typeNumber, "id");
    std::vector<int64_t> ids;
    for (size_t r = 0; r < data->records.size(); ++r)
      ids.push_back(*static_cast<const int64_t*>(store.valueOf(data->records[r], id)));
    std::vector<int64_t> expected;
    for (int64_t i = 0; i < 10; ++i)
      if (std::find(c.removed.begin(), c.removed.end(), uint64_t(i)) == c.removed.end())
        expected.push_back(10 * i);
    EXPECT_EQ(ids, expected) << c.what;
    EXPECT_EQ(data->records.ordinalIsRecord(), c.byOrdinal) << c.what;
    // Record numbers count the live objects: the ids of 50 and more.
    const zqrtool::RunResult result = zqrtool::runPredicate(*data, "id >= 50", {});
    ASSERT_TRUE(result.accepted) << c.what << ": " << result.message;
    std::vector<int64_t> answered;
    for (uint32_t record : result.records) answered.push_back(ids.at(record));
    std::vector<int64_t> qualifying;
    for (int64_t value : expected)
      if (value >= 50) qualifying.push_back(value);
    EXPECT_EQ(answered, qualifying) << c.what;
    store.reset();  // before the map its chunks lie in goes
    database.reset();
  }
}

}  // namespace

// Writing qualifying records: JSON strings, CSV records as JSON objects.
#include "output.h"

#include <gtest/gtest.h>

#include "csvloader.h"
#include "tooltest.h"

namespace {

TEST(Output, JsonStringsEscapeWhatJsonRequires) {
  std::string out;
  zqrtool::appendJsonString(out, std::string("a\"b\\c\nd\te\x01 \xC3\xA9", 13));
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\nd\\te\\u0001 \xC3\xA9\"");
}

TEST(Output, CsvRecordsBecomeJsonObjectsOfTheirTypedFields) {
  // The store is one instance shared by the whole process, so it is reset before this test loads
  // its own types and records.
  zk::Store& store = zk::Store::instance();
  store.reset();
  tooltest::ScratchDir dir;
  std::string file = dir.write("r.csv",
                               "name,age:int32,score:float64,ok:bool,big:uint64\n"
                               "\"Ann, \"\"A\"\"\",+42,2.50,1,18446744073709551615\n"
                               ",,inf,false,\n");
  zqrtool::LoadError error;
  auto data = zqrtool::loadCsv(file, {}, store, error);
  ASSERT_TRUE(data) << error.text();
  std::string first, second;
  zqrtool::appendRecordJson(first, *data, 0);
  zqrtool::appendRecordJson(second, *data, 1);
  EXPECT_EQ(first,
            "{\"name\":\"Ann, \\\"A\\\"\",\"age\":42,\"score\":2.5,\"ok\":true,"
            "\"big\":18446744073709551615}");
  // Empty fields, here name, age and big, leave no member at all, and since JSON has no infinite
  // number, inf becomes a string.
  EXPECT_EQ(second, "{\"score\":\"Infinity\",\"ok\":false}");
}

}  // namespace

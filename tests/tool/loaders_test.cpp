// Loading JSON lines and CSV files into the kernel's store: the types the
// loaders settle on, the values they write, and the data errors that stop them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "csvinference.h"
#include "csvloader.h"
#include "input.h"
#include "jsonloader.h"
#include "namemap.h"
#include "schemafile.h"
#include "tooltest.h"

using namespace zqrtool;
using tooltest::attribute;
using tooltest::attributeBytes;
using tooltest::text;

namespace {

// The store is one instance shared by the whole process, while directory, options and error belong
// to the fixture and are new for each test. A test that loads more than once therefore has to
// reset the store itself between loads.
class Loaders : public ::testing::Test {
 protected:
  // Removes what an earlier test loaded, so that type numbers and the class Record come from the
  // current test alone.
  void SetUp() override { store.reset(); }

  // Replaces the declared types on each call, so none remain from the call before; other options,
  // such as threads, stay as the test set them. The file name is the same each time, so a second
  // call overwrites the first call's data. On failure the result is empty and error says why.
  std::optional<Dataset> json(const std::string& contents, DeclaredTypes declared = {}) {
    options.declared = std::move(declared);
    return loadJsonLines(dir.write("data.jsonl", contents), options, store, error);
  }
  // The CSV counterpart calls the loader directly, without the column inference the program
  // applies: a column with no type in the header or in the declared types stays text.
  std::optional<Dataset> csv(const std::string& contents, DeclaredTypes declared = {}) {
    options.declared = std::move(declared);
    return loadCsv(dir.write("data.csv", contents), options, store, error);
  }

  // The stored type of a leaf path and its text capacity; nullopt when the
  // path is no attribute.
  std::optional<std::pair<ztiBaseType, uint32_t>> typeOf(const Dataset& data,
                                                         const std::string& path) {
    // A path can have a slot although a given record holds no value there; that second question is
    // answered by attributeBytes, which gives nullptr.
    std::optional<zk::Slot> slot = store.slot(data.typeNumber, path);
    if (!slot) return std::nullopt;
    return std::pair(slot->type, slot->stringLength);
  }

  zk::Store& store = zk::Store::instance();
  tooltest::ScratchDir dir;
  LoadOptions options;
  LoadError error;
};

const std::string sampleRecords =
    R"({"id":1,"name":"Ann","score":3,"big":1,"mixed":-1,"ok":true,"address":{"city":"Oslo","zip":"0150"},"tags":["a","bb"],"items":[{"price":1.5}],"never":null})"
    "\n"
    R"({"id":2,"name":"Bérénice","score":2.5,"big":18446744073709551615,"mixed":9223372036854775808,"ok":false,"address":{"city":"Rome"},"tags":["ccc","d","e"],"items":[{"price":2},{"price":3,"qty":4}]})"
    "\r\n\n"
    R"({"id":3})"
    "\n";

using Type = std::optional<std::pair<ztiBaseType, uint32_t>>;
constexpr uint32_t anyLength = zk::anyTextLength;

TEST_F(Loaders, JsonTypesAreSettledOverAllRecords) {
  auto data = json(sampleRecords);
  ASSERT_TRUE(data) << error.text();
  ASSERT_EQ(data->records.size(), 3u);
  struct Expected {
    const char* path;
    Type type;
  };
  // A type must hold the values of the whole file: big has 1 and 2^64 - 1, which uint64 holds,
  // while mixed has -1 and 2^63, which no 64-bit integer type does. Array slots follow the longest
  // array seen: three tags give tags[0] to tags[2], and two items give items[1] but no items[2].
  const Expected table[] = {
      {"id", std::pair(ztiInt64, 0u)},
      {"name", std::pair(ztiChar, anyLength)},  // no declared maximum: texts cost their own length
      {"score", std::pair(ztiFloat64, 0u)},
      {"big", std::pair(ztiUInt64, 0u)},
      {"mixed",
       std::pair(ztiFloat64, 0u)},  // negative and beyond int64: no integer type holds both
      {"ok", std::pair(ztiBool, 0u)},
      {"address.city", std::pair(ztiChar, anyLength)},
      {"address.zip", std::pair(ztiChar, anyLength)},
      {"tags[0]", std::pair(ztiChar, anyLength)},
      {"tags[2]", std::pair(ztiChar, anyLength)},
      {"tags[3]", std::nullopt},  // as long as the longest array
      {"items[1].price", std::pair(ztiFloat64, 0u)},
      {"items[1].qty", std::pair(ztiInt64, 0u)},
      {"items[2].price", std::nullopt},
      {"never", std::nullopt},  // never held a value
  };
  for (const Expected& e : table) EXPECT_EQ(typeOf(*data, e.path), e.type) << e.path;
}

TEST_F(Loaders, JsonValuesAreWrittenAndAbsentOnesHaveNone) {
  auto data = json(sampleRecords);
  ASSERT_TRUE(data) << error.text();
  uint32_t type = data->typeNumber;
  auto r = [&](size_t i) { return data->records[i]; };
  EXPECT_EQ(attribute<int64_t>(type, r(1), "id"), 2);
  EXPECT_EQ(text(type, r(1), "name"), "Bérénice");
  // Written as the integer 3 in this record, but stored as a double because the other record has
  // 2.5. Reading a slot with another C++ type than its stored one would misread the bytes.
  EXPECT_EQ(attribute<double>(type, r(0), "score"), 3.0);
  EXPECT_EQ(attribute<uint64_t>(type, r(1), "big"), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(attribute<uint8_t>(type, r(0), "ok"), 1);
  EXPECT_EQ(attribute<uint8_t>(type, r(1), "ok"), 0);
  EXPECT_EQ(text(type, r(1), "tags[2]"), "e");
  EXPECT_EQ(attribute<double>(type, r(1), "items[1].price"), 3.0);
  // tags[2] exists in the class because another record has three tags; this record has two, so its
  // slot must say "no value" rather than hold an empty text.
  EXPECT_EQ(attributeBytes(type, r(0), "tags[2]"), nullptr);  // a shorter array
  EXPECT_EQ(attributeBytes(type, r(0), "items[0].qty"), nullptr);
  EXPECT_EQ(attributeBytes(type, r(1), "address.zip"), nullptr);
  EXPECT_EQ(attributeBytes(type, r(2), "name"), nullptr);
  EXPECT_EQ(attributeBytes(type, r(2), "address.city"), nullptr);
  // The records keep the text they were read from, without the line end.
  EXPECT_EQ(data->recordText(2), R"({"id":3})");
  // Blank lines are no records but still count as lines, so that an error points to the place an
  // editor shows.
  EXPECT_EQ(data->spans[2].line, 4u);
}

// The JSON parser stops at 64 bits; a longer integer is still a number.
TEST_F(Loaders, JsonIntegersBeyond64BitsMakeTheirAttributeFloating) {
  // The text s holds an escaped quote followed by a long run of digits. Whatever treats the long
  // integers must see that these digits are still inside the string and leave them alone.
  const std::string first =
      R"({"a":100000000000000000000000,"s":"a\"99999999999999999999999","b":[1,-99999999999999999999]})";
  auto data = json(first + "\n" + R"({"a":2,"b":[3]})" + "\n");
  ASSERT_TRUE(data) << error.text();
  uint32_t type = data->typeNumber;
  EXPECT_EQ(typeOf(*data, "a"), Type(std::pair(ztiFloat64, 0u)));
  EXPECT_EQ(typeOf(*data, "b[1]"), Type(std::pair(ztiFloat64, 0u)));
  EXPECT_EQ(attribute<double>(type, data->records[0], "a"), 1e23);
  // The 20 nines have no exact double; the nearest one is 1e20, so the comparison with -1e20 is
  // exact.
  EXPECT_EQ(attribute<double>(type, data->records[0], "b[1]"), -1e20);
  EXPECT_EQ(attribute<double>(type, data->records[1], "a"), 2.0);
  EXPECT_EQ(text(type, data->records[0], "s"), "a\"99999999999999999999999");
  EXPECT_EQ(data->recordText(0), first);  // written out as it was read
}

TEST_F(Loaders, DeclaredTypesOverrideWhatIsInferred) {
  // A path names array elements without an index: tags types each text of the array, and
  // items.price the member price of each item. extra.deep appears in no record and still gets a
  // slot.
  auto data = json(sampleRecords, {{"id", ColumnType::uint8},
                                   {"name", ColumnType::string16},
                                   {"tags", ColumnType::string32},
                                   {"items.price", ColumnType::float32},
                                   {"score", ColumnType::float32},
                                   {"extra.deep", ColumnType::int16}});
  ASSERT_TRUE(data) << error.text();
  EXPECT_EQ(typeOf(*data, "id"), Type(std::pair(ztiUInt8, 0u)));
  EXPECT_EQ(typeOf(*data, "name"), Type(std::pair(ztiChar16, anyLength)));
  EXPECT_EQ(typeOf(*data, "tags[2]"), Type(std::pair(ztiChar32, anyLength)));
  EXPECT_EQ(typeOf(*data, "items[1].price"), Type(std::pair(ztiFloat32, 0u)));
  EXPECT_EQ(typeOf(*data, "extra.deep"), Type(std::pair(ztiInt16, 0u)));  // declared, never held
  EXPECT_EQ(attribute<uint8_t>(data->typeNumber, data->records[1], "id"), 2);
  EXPECT_EQ(attribute<float>(data->typeNumber, data->records[1], "score"), 2.5f);
  // A declaration makes the slot, not a value: the record still reads as having none.
  EXPECT_EQ(attributeBytes(data->typeNumber, data->records[0], "extra.deep"), nullptr);
}

// Shared by the JSON and the CSV error tests. problem is only a part of the expected message, and
// line is 0 where the problem belongs to no line, as for a CSV file without a header.
struct DataErrorCase {
  const char* contents;
  DeclaredTypes declared;
  size_t line;
  const char* problem;
};

TEST_F(Loaders, JsonDataErrorsNameTheLineAndLoadNothing) {
  const DataErrorCase cases[] = {
      {"{\"a\":1}\n{\"a\":\n", {}, 2, "malformed JSON"},
      {"{\"a\":1}\n[1,2]\n", {}, 2, "a record must be a JSON object"},
      {"{\"a\":1}\n\n{\"a\":\"x\"}\n",
       {},
       3,
       "attribute a is a string here but a number in line 1"},
      {"{\"a\":{\"b\":1}}\n{\"a\":2}\n",
       {},
       2,
       "attribute a is a number here but an object in line 1"},
      {"{\"t\":true}\n{\"t\":1}\n", {}, 2, "attribute t is a number here but a boolean in line 1"},
      {"{\"a\":[1]}\n{\"a\":[\"x\"]}\n", {}, 2, "attribute a is a string here but a number"},
      {"{\"a\":5}\n{\"a\":300}\n",
       {{"a", ColumnType::uint8}},
       2,
       "value 300 does not fit the type uint8 of attribute a"},
      {"{\"a\":1.5}\n", {{"a", ColumnType::int32}}, 1, "value 1.5 does not fit the type int32"},
      {"{\"a\":\"x\"}\n", {{"a", ColumnType::int32}}, 1, "value \"x\" does not fit the type int32"},
      {"{\"a\":{\"b\":1}}\n",
       {{"a", ColumnType::int32}},
       1,
       "holds an object but is declared int32"},
      {"{\"a\":5}\n",
       {{"a.b", ColumnType::int32}},
       1,
       "attribute a is a number here but an object in the schema"},
      {"{\"a\":1,\"a\":2}\n", {}, 1, "attribute a appears twice"},
      {"{\"m\":[[1]]}\n", {}, 1, "arrays of arrays are not supported"},
      {"{\"s\":\"a\"}\n{\"s\":\"a\\u0000b\"}\n", {}, 2, "attribute s holds a text with a NUL"},
  };
  for (const DataErrorCase& c : cases) {
    // The cases share one fixture, so both store and error are cleared; otherwise a leftover class
    // or message from one case could decide the next.
    store.reset();
    error = {};
    EXPECT_FALSE(json(c.contents, c.declared)) << c.contents;
    EXPECT_EQ(error.line, c.line) << c.contents << " -> " << error.text();
    EXPECT_NE(error.problem.find(c.problem), std::string::npos) << error.text();
    EXPECT_NE(error.text().find("data.jsonl:" + std::to_string(c.line) + ": "), std::string::npos);
    // The class must not exist at all: good records ahead of the bad line must not stay behind as
    // a partial load.
    EXPECT_EQ(store.classNamed("Record"), 0u) << c.contents;
  }
}

TEST_F(Loaders, CsvFieldsAreStringsUnlessTyped) {
  // The quoted fields hold a comma, doubled quotes and a line end, none of which may split the
  // record. The header gives score the type float64 while the declared types say float32, and the
  // two kinds of line end are mixed within the file.
  auto data =
      csv("name,age:int32,score:float64,active:bool,note\r\n"
          "\"Smith, Ann\",42,1.5,true,\"said \"\"hi\"\"\nand left\"\r\n"
          "Bob,,2,0,\n",
          {{"score", ColumnType::float32}});
  ASSERT_TRUE(data) << error.text();
  uint32_t type = data->typeNumber;
  EXPECT_EQ(typeOf(*data, "name"), Type(std::pair(ztiChar, anyLength)));
  EXPECT_EQ(typeOf(*data, "age"), Type(std::pair(ztiInt32, 0u)));
  EXPECT_EQ(typeOf(*data, "score"), Type(std::pair(ztiFloat32, 0u)));  // the schema wins
  EXPECT_EQ(typeOf(*data, "active"), Type(std::pair(ztiBool, 0u)));
  ASSERT_EQ(data->records.size(), 2u);
  EXPECT_EQ(text(type, data->records[0], "name"), "Smith, Ann");
  EXPECT_EQ(text(type, data->records[0], "note"), "said \"hi\"\nand left");
  EXPECT_EQ(attribute<int32_t>(type, data->records[0], "age"), 42);
  // The field is 0, which a boolean column takes as false; the record above spells its value as a
  // word.
  EXPECT_EQ(attribute<uint8_t>(type, data->records[1], "active"), 0);
  EXPECT_EQ(attributeBytes(type, data->records[1], "age"), nullptr);  // empty: no value
  EXPECT_EQ(attributeBytes(type, data->records[1], "note"), nullptr);
  EXPECT_EQ(data->spans[1].line, 4u);  // the quoted line end counts
}

TEST_F(Loaders, CsvDataErrorsNameTheLineAndLoadNothing) {
  const DataErrorCase cases[] = {
      {"", {}, 0, "no header row"},
      {"a,b\n\"x\ny\",1\n3\n", {}, 4, "the record has 1 fields, the header 2"},
      {"a:int32\n7\n12x\n", {}, 3, "field a: \"12x\" is not a number of type int32"},
      {"a:bool\nyes\n", {}, 2, "field a: \"yes\" is not true, false, 1 or 0"},
      {"a:uint8\n256\n", {}, 2, "value 256 does not fit the type uint8 of attribute a"},
      {"a,a\n1,2\n", {}, 1, "column a appears twice"},
      {"a\n\"x\n", {}, 2, "a quoted field is not closed"},
      {"a\nx\n5\n", {{"a", ColumnType::int8}}, 2, "field a: \"x\" is not a number of type int8"},
      {"a,c\nx,1\n",
       {{"a.b", ColumnType::int8}},
       1,
       "column a holds values, but the schema declares a.b a member of it"},
      {"a:string16\nok\n\xC3\n", {}, 3, "field a is not valid UTF-8"},
  };
  for (const DataErrorCase& c : cases) {
    store.reset();
    error = {};
    // As with JSON, the load as a whole fails, so the check below finds no class even where an
    // earlier row was good, such as the 7 before 12x.
    EXPECT_FALSE(csv(c.contents, c.declared)) << c.contents;
    EXPECT_EQ(error.line, c.line) << c.contents << " -> " << error.text();
    EXPECT_NE(error.problem.find(c.problem), std::string::npos) << error.text();
    EXPECT_EQ(store.classNamed("Record"), 0u) << c.contents;
  }
}

TEST_F(Loaders, SchemaFilesMapPathsToTypes) {
  DeclaredTypes declared;
  ASSERT_TRUE(readSchemaFile(dir.write("s.json", R"({"age":"uint8","address.zip":"string16"})"),
                             declared, error))
      << error.text();
  EXPECT_EQ(declared,
            (DeclaredTypes{{"address.zip", ColumnType::string16}, {"age", ColumnType::uint8}}));
  // An index is refused since a declared type applies to the whole array. Declaring both a and a.b
  // is a contradiction, because a cannot be a number and also an object with members.
  const std::pair<const char*, const char*> bad[] = {
      {R"(["age"])", "a schema is a JSON object"},
      {R"({"age":"int"})", "unknown type \"int\" for age"},
      {R"({"age":8})", "the type of age must be a type name"},
      {R"({"tags[0]":"int8"})", "\"tags[0]\" is no attribute path"},
      {R"({"a":"int8","a.b":"int8"})", "a is declared a value, but a.b a member of it"},
      {R"({"a":)", "malformed JSON"},
  };
  for (auto [contents, problem] : bad) {
    // The same map is reused, so it is emptied to keep one case's entries from meeting the next
    // one's.
    declared.clear();
    EXPECT_FALSE(readSchemaFile(dir.write("s.json", contents), declared, error)) << contents;
    EXPECT_NE(error.problem.find(problem), std::string::npos) << error.text();
  }
}

}  // namespace

namespace {

TEST(NameMapping, EveryNameBecomesAnAttributeNameByOneRule) {
  // The empty name still needs one character, hence "_". Keywords count in lower or in upper case
  // only: and and NOT get a prefix, And does not. The é of unité is two bytes in UTF-8 but becomes
  // a single "_".
  const std::pair<const char*, const char*> cases[] = {
      {"age", "age"},
      {"_x1", "_x1"},
      {"first name", "first_name"},
      {"unit-price", "unit_price"},
      {"2nd", "_2nd"},
      {"", "_"},
      {"and", "_and"},
      {"NOT", "_NOT"},
      {"And", "And"},
      {"prix unité", "prix_unit_"},
      {"a.b", "a_b"},
      {"x[0]", "x_0_"},
  };
  // The callback tells whether a name is already in use; answering no throughout shows the mapping
  // without any numbering.
  for (auto [name, attribute] : cases)
    EXPECT_EQ(attributeNameFor(name, [](const std::string&) { return false; }), attribute) << name;
  // A taken result gets the first free number.
  std::set<std::string> taken{"a_b", "a_b_2"};
  // a b maps to a_b, which is taken, and so is a_b_2; counting starts at 2, so a_b_3 is the first
  // free name.
  EXPECT_EQ(attributeNameFor("a b", [&](const std::string& n) { return taken.count(n) > 0; }),
            "a_b_3");
}

TEST(ColumnInference, TypesFollowTheValuesAsJsonLinesDo) {
  // A leading + and surrounding spaces are accepted in a number, but nan and inf are not numbers
  // here. The largest uint64 beside -1 falls back to float64, as in JSON. true beside 1 makes a
  // string column, although a column declared bool accepts both spellings.
  const std::pair<std::vector<const char*>, ColumnType> cases[] = {
      {{}, ColumnType::string},
      {{"1", "-2", "+3"}, ColumnType::int64},
      {{"1", "2.5"}, ColumnType::float64},
      {{"1e3", " 4 "}, ColumnType::float64},
      {{"18446744073709551615", "1"}, ColumnType::uint64},
      {{"18446744073709551615", "-1"}, ColumnType::float64},
      {{"true", "false"}, ColumnType::boolean},
      {{"true", "1"}, ColumnType::string},
      {{"nan", "inf"}, ColumnType::string},
      {{"+-5"}, ColumnType::string},
      {{"12x"}, ColumnType::string},
  };
  for (const auto& [fields, type] : cases) {
    // The inference gathers what it has observed, so each case needs a new one.
    ColumnInference inference;
    for (const char* field : fields) inference.observe(field);
    EXPECT_EQ(inference.type(), type) << (fields.empty() ? "none" : fields[0]);
  }
}

}  // namespace

namespace {

// Threads read shares of the records; the answer must be the one reader's.
// Values pass through the loader's log in their shortest form: the limits of
// each encoding, texts longer than one block of the log, records without
// values, and members named in an order other than the shape's.
TEST_F(Loaders, JsonValuesComeOutOfTheLogAsTheyWentIn) {
  const std::string longText(3 << 20, 'x');
  // Record 1 is empty and record 2 names its members in another order than record 0. 127 and 128
  // lie on either side of what seven bits hold, and -64 and 63 are the ends of the signed
  // seven-bit range. The long text is 3 MiB.
  const std::string contents =
      R"({"i":-9223372036854775808,"u":18446744073709551615,"f":-0.0,"s":"","b":true})"
      "\n{}\n"
      R"({"b":false,"s":")" +
      longText +
      R"(","f":1e308,"i":-1,"u":127})"
      "\n"
      R"({"u":128,"i":9223372036854775807,"f":2.5,"a":[{"x":-64},{"x":63}]})"
      "\n";
  // The same expectations are applied to one thread and to four, so the number of threads cannot
  // change a value unnoticed.
  for (unsigned threads : {1U, 4U}) {
    store.reset();
    options.threads = threads;
    auto data = json(contents, {{"s", ColumnType::string}, {"b", ColumnType::boolean}});
    ASSERT_TRUE(data) << error.text();
    ASSERT_EQ(data->records.size(), 4u);
    uint32_t type = data->typeNumber;
    auto r = [&](size_t i) { return data->records[i]; };
    EXPECT_EQ(attribute<int64_t>(type, r(0), "i"), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(attribute<uint64_t>(type, r(0), "u"), std::numeric_limits<uint64_t>::max());
    // -0.0 compares equal to 0.0, so an equality check would miss a lost sign; the sign bit shows
    // it.
    EXPECT_TRUE(std::signbit(attribute<double>(type, r(0), "f")));
    // An empty text is a value. It must come back as "", unlike the members missing from record 1,
    // which read as nullptr.
    EXPECT_EQ(text(type, r(0), "s"), "");
    EXPECT_EQ(attribute<uint8_t>(type, r(0), "b"), 1);
    EXPECT_EQ(attributeBytes(type, r(1), "i"), nullptr);
    EXPECT_EQ(text(type, r(2), "s"), longText);
    EXPECT_EQ(attribute<double>(type, r(2), "f"), 1e308);
    EXPECT_EQ(attribute<int64_t>(type, r(2), "i"), -1);
    EXPECT_EQ(attribute<uint64_t>(type, r(2), "u"), 127u);
    EXPECT_EQ(attribute<uint8_t>(type, r(2), "b"), 0);
    EXPECT_EQ(attribute<uint64_t>(type, r(3), "u"), 128u);
    EXPECT_EQ(attribute<int64_t>(type, r(3), "i"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(attribute<int64_t>(type, r(3), "a[0].x"), -64);
    EXPECT_EQ(attribute<int64_t>(type, r(3), "a[1].x"), 63);
  }
}

// A regular file is mapped where the program allows it: its bytes read as
// the file's, with the parser's padding after them whatever the size's
// place in a page, before and after the loader hands its pages back.
TEST_F(Loaders, MappedFilesReadAsTheirBytesAtEverySize) {
  // Has to come before readInput, since the loop expects the text to be mapped.
  allowMappedInputs();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The sizes place the end of the text just before, at and just after a page boundary. 9 bytes is
  // the smallest case: a space, a line end and one record without its line end.
  for (size_t size : {size_t{9}, page - 1, page, page + 9, 3 * page}) {
    // A blank line, then records up to the last byte (no line end after the last).
    size_t records = (size - 1) / 8;
    // A record with its line end takes 8 bytes, and spaces fill the rest. For a page of 4096: 4095
    // / 8 gives 511 records, or 4088 bytes, so 8 spaces; the line end after them makes up for the
    // last one, which is removed.
    std::string contents(size - 8 * records, ' ');
    contents += '\n';
    for (size_t i = 0; i < records; ++i) contents += "{\"a\":1}\n";
    contents.pop_back();
    InputText input{dir.write("mapped.jsonl", contents), {}};
    ASSERT_TRUE(readInput(input, error)) << error.text();
    EXPECT_TRUE(input.text.isMapped()) << size;
    EXPECT_EQ(input.text.view(), contents) << size;
    // Reads past the end of the text on purpose: the parser may look that far, so these bytes must
    // be readable and zero. A size of exactly one page is the hard case, as the file's last page
    // then has no room left for padding.
    EXPECT_EQ(std::string(input.text.data() + size, TextBytes::mappedPadding),
              std::string(TextBytes::mappedPadding, '\0'))
        << size;
    // After the pages are handed back, the same view must still give the same bytes. Loaded
    // records rely on this when their text is asked for later.
    input.text.forget(0, size);
    EXPECT_EQ(input.text.view(), contents) << size;

    store.reset();
    std::vector<InputText> inputs;
    // The input moves into the vector and then into the loader, so it must not be used after this
    // line; contents and records are what remain to compare with.
    inputs.push_back(std::move(input));
    auto data = loadJsonLines(std::move(inputs), options, store, error);
    ASSERT_TRUE(data) << error.text();
    EXPECT_EQ(data->records.size(), records) << size;
    EXPECT_EQ(data->recordText(0), "{\"a\":1}");
  }
}

// Threads write their shares' records into objects made first, chunk by
// chunk: every value lands where one writer puts it, in record order, texts
// that move their chunks included.
TEST_F(Loaders, ThreadsWriteWhatOneWriterWould) {
  // A fifth of the records have no s, and the lengths of the others run from 1 to 199. A length of
  // 0 cannot occur, since i % 200 == 0 implies i % 5 == 0, so "-" below stands only for a missing
  // value.
  const size_t count = 30000;
  std::string contents;
  for (size_t i = 0; i < count; ++i) {
    contents += "{\"i\":" + std::to_string(i) + ",\"f\":" + std::to_string(i) + ".5";
    if (i % 5 != 0) contents += ",\"s\":\"" + std::string(i % 200, 'a' + i % 26) + "\"";
    contents += "}\n";
  }
  std::vector<std::string> written[2];
  for (unsigned threads : {1U, 4U}) {
    store.reset();
    options.threads = threads;
    auto data = json(contents);
    ASSERT_TRUE(data) << error.text();
    ASSERT_EQ(data->records.size(), count);
    // The comparison serves as the index: false, for one thread, picks written[0], and true, for
    // four, picks written[1].
    auto& values = written[threads == 4];
    // Every seventh record is enough of a sample; as 7 and 5 share no factor, it includes records
    // with and without s.
    for (size_t i = 0; i < count; i += 7) {
      const zpiHandle<zzObj> r = data->records[i];
      // The handle at place i must also be the i-th object of the store, whichever thread filled
      // it.
      EXPECT_EQ(store.ordinalOf(r), i);
      values.push_back(std::to_string(attribute<int64_t>(data->typeNumber, r, "i")) + " " +
                       std::to_string(attribute<double>(data->typeNumber, r, "f")) + " " +
                       (attributeBytes(data->typeNumber, r, "s") == nullptr
                            ? "-"
                            : text(data->typeNumber, r, "s")));
    }
  }
  EXPECT_EQ(written[0], written[1]);
  // Equality alone would hold if both runs were wrong in the same way, so one sample is fixed.
  // Entry 1 is record 7: 7.5 prints as 7.500000, and 7 % 26 gives the letter h, seven times.
  EXPECT_EQ(written[1][1], "7 7.500000 " + std::string(7, 'h'));
}

TEST_F(Loaders, ThreadsSettleWhatOneReaderWould) {
  // The first half names its member "a b" and holds numbers, the second half names it "a_b" and
  // holds texts. Both map to a_b, so threads reading different shares meet a name clash that has
  // to be numbered by record order, not by which thread is done first.
  auto records = [](size_t count, const std::string& last) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
      text += i < count / 2 ? "{\"a b\":" + std::to_string(i) + "}\n"
                            : "{\"a_b\":\"" + std::to_string(i) +
                                  "\",\"n\":" + (i % 7 == 0 ? "1.5" : "2") + ",\"t\":[1,2]}\n";
    return text + last;
  };
  struct Outcome {
    std::vector<std::pair<std::string, ColumnType>> schema;
    std::vector<std::pair<std::string, std::string>> renames;
    size_t records = 0;
    std::string error;
  };
  // Reduces a load to plain values that can be compared after the store is reset for the next one.
  // When the load fails, the lists stay empty and only the error text is filled.
  auto load = [&](const std::string& contents, unsigned threads) {
    store.reset();
    error = {};
    options.threads = threads;
    Outcome outcome;
    if (auto data = json(contents)) {
      for (const SchemaEntry& entry : data->schema)
        outcome.schema.emplace_back(entry.path, entry.type);
      for (const Rename& rename : data->renames)
        outcome.renames.emplace_back(rename.sourcePath, rename.attributePath);
      outcome.records = data->records.size();
      // Reached only by the case without an appended bad line. The last record is i = 99999, and
      // its a_b is stored under a_b_2 because "a b" came first.
      EXPECT_EQ(text(data->typeNumber, data->records.back(), "a_b_2"), "99999");
    }
    outcome.error = error.text();
    return outcome;
  };
  const std::string cases[] = {
      records(100000, ""), records(100000, "{\"n\":\"x\"}\n"),  // a contradiction in the last share
      records(100000, "{\"t\":[1,[2]]}\n{\"n\":\"x\"}\n"),      // the first of two problems
  };
  for (const std::string& contents : cases) {
    Outcome one = load(contents, 1);
    Outcome four = load(contents, 4);
    EXPECT_EQ(one.schema, four.schema);
    EXPECT_EQ(one.renames, four.renames);
    EXPECT_EQ(one.records, four.records);
    EXPECT_EQ(one.error, four.error);
  }
  Outcome loaded = load(cases[0], 4);
  EXPECT_EQ(loaded.records, 100000u);
  // Checked against fixed values as well, since one and four threads agreeing does not show that
  // the numbering is right.
  EXPECT_EQ(loaded.renames,
            (std::vector<std::pair<std::string, std::string>>{{"a b", "a_b"}, {"a_b", "a_b_2"}}));
  EXPECT_NE(load(cases[1], 4)
                .error.find(":100001: attribute n is a string here but a number in line 50001"),
            std::string::npos);
}

}  // namespace

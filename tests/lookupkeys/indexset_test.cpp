// The store's ordered indexes as a lookup key reaches them: which objects the
// fields on indexed paths select, and how the indexes follow the objects.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "zkernel/lookupkey.h"
#include "zkernel/store.h"

namespace {

// Fixture for the tests below. A test makes objects, fills their slots, asks for indexes, then
// builds a key from fields and compares what selected() returns. The store is a single instance
// shared by the whole process, so it is reset both before and after each test.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    point = store.defineClass("Point", {{"x", ztiInt32}});
    item = store.defineClass("Item", {{"i32", ztiInt32},
                                      {"u32", ztiUInt32},
                                      {"i8", ztiInt8},
                                      {"u64", ztiUInt64},
                                      {"i64", ztiInt64},
                                      {"f32", ztiFloat32},
                                      {"f64", ztiFloat64},
                                      {"name", ztiChar, 8},
                                      {"wide", ztiChar16, 8},
                                      {"wider", ztiChar32, 8},
                                      {"other", ztiInt32},
                                      {"pos", ztiEmbedded, 0, 0, point},
                                      {"next", ztiReference, 0, 0, point}});
    ASSERT_NE(item, 0u);
  }
  void TearDown() override {
    store.reset();
    // The locale belongs to the process, and one test changes it; restoring it here also covers a
    // test that stops early on a failed assertion.
    std::setlocale(LC_COLLATE, "C");
  }

  zpiHandle<zzObj> make() {
    objects.push_back(store.createObject(item));
    return objects.back();
  }
  // An unknown path yields a default Slot, so a mistyped path does not read an empty optional.
  zk::Slot slot(const char* path) { return store.slot(item, path).value_or(zk::Slot{}); }

  // Adds attribute OP value to the key; the value bytes live in the test.
  template <class T>
  void field(zzRelatOp op, const char* path, T value) {
    // Only a pointer reaches the lookup field, with neither size nor type, so T must match the
    // width of the attribute's storage: int32_t for i32, float for f32, uint64_t for u64.
    auto bytes = std::make_unique<unsigned char[]>(sizeof(T));
    std::memcpy(bytes.get(), &value, sizeof(T));
    addField(op, path, bytes.get());
    // Moving the unique_ptr does not move the array, so the address already handed to the field
    // stays good.
    values.push_back(std::move(bytes));
  }
  void text(zzRelatOp op, const char* path, const char* value) {
    // The extra byte is for the terminating NUL. The bound is given as UTF-8 for the wide paths
    // too.
    auto bytes = std::make_unique<unsigned char[]>(std::strlen(value) + 1);
    std::memcpy(bytes.get(), value, std::strlen(value) + 1);
    addField(op, path, bytes.get());
    values.push_back(std::move(bytes));
  }
  void addField(zzRelatOp op, const char* path, void* value) {
    std::unique_ptr<zzLookupFieldBase> f;
    switch (op) {
      case zzLessThan:
        f = std::make_unique<zzLessThanLookupField>(item, path, value);
        break;
      case zzLessThanEqual:
        f = std::make_unique<zzLessThanEqualLookupField>(item, path, value);
        break;
      case zzEqual:
        f = std::make_unique<zzEqualLookupField>(item, path, value);
        break;
      case zzGreaterThan:
        f = std::make_unique<zzGreaterThanLookupField>(item, path, value);
        break;
      // Every operator not named above ends up as >=, so a test that passes another one would
      // silently check the wrong range.
      default:
        f = std::make_unique<zzGreaterThanEqualLookupField>(item, path, value);
        break;
    }
    key->addField(*f);
    fields.push_back(std::move(f));
  }

  // The positions (in objects) of the candidates; "none" when the key is refused.
  std::string selected() {
    std::vector<zpiHandle<zzObj>> candidates;
    // "none" and an empty string differ: the first means that no index could serve the key, the
    // second that an index served it and no object qualified.
    if (!store.selectCandidates(*key, candidates)) return "none";
    std::string out;
    // Positions are written in the order the store returned them, so comparing the string checks
    // the order as well as the membership.
    for (const auto& c : candidates) {
      for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] == c) out += (out.empty() ? "" : " ") + std::to_string(i);
    }
    return out;
  }
  void newKey() {
    // The old key goes first, then its field objects, then the value bytes they were given, so
    // nothing is released while something built on it remains.
    key = std::make_unique<zzLookupKey>(item, 20);
    fields.clear();
    values.clear();
  }

  zk::Store& store = zk::Store::instance();
  uint32_t point = 0;
  uint32_t item = 0;
  // Grows only; a removed object keeps its place, so the positions in expected strings do not
  // shift.
  std::vector<zpiHandle<zzObj>> objects;
  // Made before SetUp has defined the item class, hence the fixed class number; each test that
  // adds fields calls newKey first.
  std::unique_ptr<zzLookupKey> key = std::make_unique<zzLookupKey>(1, 20);
  std::vector<std::unique_ptr<zzLookupFieldBase>> fields;
  std::vector<std::unique_ptr<unsigned char[]>> values;
};

TEST_F(IndexTest, OnlyLeafPathsInsideTheObjectAreIndexable) {
  EXPECT_TRUE(store.createIndex(item, "i32"));
  EXPECT_TRUE(store.createIndex(item, "i32")) << "a second request keeps the index";
  EXPECT_TRUE(store.createIndex(item, "name"));
  EXPECT_FALSE(store.createIndex(item, "pos")) << "embedded object";
  EXPECT_FALSE(store.createIndex(item, "next")) << "reference";
  EXPECT_FALSE(store.createIndex(item, "next->x")) << "across a reference";
  EXPECT_FALSE(store.createIndex(item, "missing"));
  EXPECT_FALSE(store.createIndex(99, "i32"));
  EXPECT_TRUE(store.hasIndex(item, "i32"));
  EXPECT_FALSE(store.hasIndex(item, "u32"));
}

TEST_F(IndexTest, KeyIsServedOnlyThroughAFieldOnAnIndexedPath) {
  ASSERT_TRUE(store.createIndex(item, "i32"));
  newKey();
  zpiHandle<zzObj> none;
  EXPECT_FALSE(key->anyIndex(none)) << "no fields";
  field<int32_t>(zzEqual, "other", 1);
  EXPECT_FALSE(key->anyIndex(none));
  EXPECT_EQ(selected(), "none");
  // This becomes entry 1 of the key, after "other" at entry 0; clearing entry 1 below leaves only
  // the path without an index.
  field<int32_t>(zzEqual, "i32", 1);
  EXPECT_TRUE(key->anyIndex(none));
  key->clearField(1);
  EXPECT_FALSE(key->anyIndex(none)) << "a cleared entry names nothing";
}

// Values of signed and unsigned storage, with the bit patterns that a wrong
// signedness would misplace.
TEST_F(IndexTest, IntegerRangesFollowTheStoragesSignedness) {
  const int32_t signedValues[] = {-5, 0, 7, std::numeric_limits<int32_t>::min(), 100};
  // Read as signed, 0x80000000 and 0xFFFFFFFF would be negative and sort below 0, which would take
  // objects 1 and 2 out of the range above 100.
  const uint32_t unsignedValues[] = {3, 0x80000000u, 0xFFFFFFFFu, 0, 100};
  const uint64_t wideValues[] = {1, uint64_t{1} << 63, ~uint64_t{0}, 0, 100};
  for (size_t i = 0; i < 5; ++i) {
    zpiHandle<zzObj> o = make();
    ASSERT_TRUE(store.setInteger(o, slot("i32"), signedValues[i]));
    ASSERT_TRUE(store.setUnsigned(o, slot("u32"), unsignedValues[i]));
    ASSERT_TRUE(store.setUnsigned(o, slot("u64"), wideValues[i]));
  }
  // The indexes are requested after the values are written, so they must take in objects that
  // already exist.
  for (const char* path : {"i32", "u32", "u64"}) ASSERT_TRUE(store.createIndex(item, path));

  struct Case {
    const char* path;
    zzRelatOp op;
    uint64_t value;  // low bytes are used for the 32-bit paths
    const char* expected;
  };
  // A negative bound travels as its bit pattern: -5 becomes 0xFFFFFFFB, is widened to 64 bits, and
  // is cut back to the same 32 bits when the field is added. For i32 > -5 the values 0, 7 and 100
  // qualify, which gives "1 2 4".
  const Case cases[] = {
      {"i32", zzLessThan, static_cast<uint32_t>(0), "0 3"},
      {"i32", zzLessThanEqual, static_cast<uint32_t>(-5), "0 3"},
      {"i32", zzGreaterThan, static_cast<uint32_t>(-5), "1 2 4"},
      {"i32", zzGreaterThanEqual, static_cast<uint32_t>(7), "2 4"},
      {"i32", zzEqual, static_cast<uint32_t>(std::numeric_limits<int32_t>::min()), "3"},
      {"i32", zzEqual, 8, ""},
      {"u32", zzGreaterThan, 100, "1 2"},
      {"u32", zzLessThan, 0x80000000u, "0 3 4"},
      {"u32", zzGreaterThanEqual, 0xFFFFFFFFu, "2"},
      {"u64", zzGreaterThanEqual, uint64_t{1} << 63, "1 2"},
      {"u64", zzLessThanEqual, 100, "0 3 4"},
  };
  for (const Case& c : cases) {
    newKey();
    if (std::strcmp(c.path, "u64") == 0)
      field<uint64_t>(c.op, c.path, c.value);
    else
      field<uint32_t>(c.op, c.path, static_cast<uint32_t>(c.value));
    EXPECT_EQ(selected(), c.expected) << c.path << " op " << c.op << " " << c.value;
  }
}

TEST_F(IndexTest, FieldsOfOneKeyIntersectAndUnindexedOnesAreIgnored) {
  for (int i = 0; i < 10; ++i) {
    zpiHandle<zzObj> o = make();
    ASSERT_TRUE(store.setInteger(o, slot("i32"), i));
    ASSERT_TRUE(store.setInteger(o, slot("i64"), i % 3));
  }
  ASSERT_TRUE(store.createIndex(item, "i32"));
  ASSERT_TRUE(store.createIndex(item, "i64"));

  newKey();
  field<int32_t>(zzGreaterThan, "i32", 2);
  field<int32_t>(zzLessThanEqual, "i32", 7);
  field<int64_t>(zzEqual, "i64", 0);
  // No object holds this value; if the field on a path without an index took part, nothing would
  // be selected. The other three leave 3 to 7 and multiples of 3, hence 3 and 6.
  field<int32_t>(zzEqual, "other", 12345);
  EXPECT_EQ(selected(), "3 6");

  newKey();
  field<int32_t>(zzGreaterThan, "i32", 5);
  field<int32_t>(zzLessThan, "i32", 3);
  EXPECT_EQ(selected(), "") << "crossed bounds";

  newKey();
  // The bounds meet at 4, but one of them excludes it, so the range is empty although the limits
  // do not cross.
  field<int32_t>(zzGreaterThanEqual, "i32", 4);
  field<int32_t>(zzLessThan, "i32", 4);
  EXPECT_EQ(selected(), "");

  newKey();
  field<int32_t>(zzEqual, "i32", 4);
  field<int32_t>(zzGreaterThanEqual, "i32", 4);
  EXPECT_EQ(selected(), "4");
}

TEST_F(IndexTest, NumbersWithoutValueAreNotCandidatesButTextsAreEmpty) {
  zpiHandle<zzObj> withValues = make();
  ASSERT_TRUE(store.setInteger(withValues, slot("i32"), 1));
  ASSERT_TRUE(store.setText(withValues, slot("name"), "b"));
  ASSERT_TRUE(store.setText(withValues, slot("wide"), "b"));
  ASSERT_TRUE(store.setText(withValues, slot("wider"), "b"));
  make();  // no values at all
  for (const char* path : {"i32", "name", "wide", "wider"})
    ASSERT_TRUE(store.createIndex(item, path));

  newKey();
  // The second object has no number, and it must not be taken for 0, which would lie below 100.
  field<int32_t>(zzLessThan, "i32", 100);
  EXPECT_EQ(selected(), "0");
  for (const char* path : {"name", "wide", "wider"}) {
    newKey();
    // "b" is not below "a", but a missing text counts as "" and is, so only the second object
    // qualifies.
    text(zzLessThan, path, "a");
    EXPECT_EQ(selected(), "1") << path;
    newKey();
    text(zzEqual, path, "");
    EXPECT_EQ(selected(), "1") << path;
  }
}

TEST_F(IndexTest, FloatingRangesKeepNaNOut) {
  const double values[] = {1.5, -0.0, std::nan(""), -std::numeric_limits<double>::infinity(), 0.0};
  for (double v : values) {
    zpiHandle<zzObj> o = make();
    ASSERT_TRUE(store.setFloat(o, slot("f64"), v));
    ASSERT_TRUE(store.setFloat(o, slot("f32"), v));
  }
  ASSERT_TRUE(store.createIndex(item, "f64"));
  ASSERT_TRUE(store.createIndex(item, "f32"));
  const double nan = std::nan("");
  struct Case {
    zzRelatOp op;
    double value;
    const char* expected;
  };
  // Object 2 holds NaN and appears in no result, not even below infinity. A NaN bound likewise
  // selects nothing, even with <=. Below 0.0 only negative infinity remains, since -0.0 equals the
  // bound.
  const Case cases[] = {
      {zzEqual, 0.0, "1 4"},  // -0 equals +0
      {zzGreaterThanEqual, -0.0, "0 1 4"},
      {zzLessThan, 0.0, "3"},
      {zzLessThan, std::numeric_limits<double>::infinity(), "0 1 3 4"},
      {zzGreaterThan, -std::numeric_limits<double>::infinity(), "0 1 4"},
      {zzEqual, nan, ""},
      {zzLessThanEqual, nan, ""},
  };
  for (const Case& c : cases) {
    newKey();
    field<double>(c.op, "f64", c.value);
    EXPECT_EQ(selected(), c.expected) << "f64 op " << c.op << " " << c.value;
    newKey();
    // The finite values and bounds used here are exact in float, so both widths share one expected
    // result.
    field<float>(c.op, "f32", static_cast<float>(c.value));
    EXPECT_EQ(selected(), c.expected) << "f32 op " << c.op << " " << c.value;
  }
}

TEST_F(IndexTest, WideTextsOrderByTheirUtf8Form) {
  // In UTF-16 U+FF21 sorts below U+1F600 (a surrogate pair starting 0xD83D)
  // only by its UTF-8 bytes: EF BC A1 < F0 9F 98 80.
  for (const char* s : {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "z"}) {
    zpiHandle<zzObj> o = make();
    ASSERT_TRUE(store.setText(o, slot("wide"), s));
    ASSERT_TRUE(store.setText(o, slot("wider"), s));
  }
  ASSERT_TRUE(store.createIndex(item, "wide"));
  ASSERT_TRUE(store.createIndex(item, "wider"));
  for (const char* path : {"wide", "wider"}) {
    // Position 0 is U+1F600, 1 is U+FF21 and 2 is "z". Ordered by UTF-16 units, 0xD83D would come
    // before 0xFF21, and the first query would select nothing.
    newKey();
    text(zzGreaterThan, path, "\xEF\xBC\xA1");
    EXPECT_EQ(selected(), "0") << path;
    newKey();
    text(zzLessThanEqual, path, "\xEF\xBC\xA1");
    EXPECT_EQ(selected(), "1 2") << path;
  }
}

TEST_F(IndexTest, IndexFollowsWritesRemovalsAndNewObjects) {
  ASSERT_TRUE(store.createIndex(item, "i32"));
  ASSERT_TRUE(store.createIndex(item, "name"));
  zpiHandle<zzObj> a = make();
  zpiHandle<zzObj> b = make();
  zpiHandle<zzObj> c = make();
  ASSERT_TRUE(store.setInteger(a, slot("i32"), 5));
  ASSERT_TRUE(store.setInteger(b, slot("i32"), 5));
  ASSERT_TRUE(store.setInteger(c, slot("i32"), 5));
  ASSERT_TRUE(store.setText(b, slot("name"), "x"));
  newKey();
  field<int32_t>(zzEqual, "i32", 5);
  EXPECT_EQ(selected(), "0 1 2") << "creation order";

  // The key stays the same while the objects change, so a different answer can only come from the
  // index. One object moves to another value, one loses its value and one leaves the store.
  ASSERT_TRUE(store.setInteger(a, slot("i32"), 6));
  store.clearValue(b, slot("i32"));
  store.removeObject(c);
  EXPECT_EQ(selected(), "");
  newKey();
  field<int32_t>(zzGreaterThan, "i32", 0);
  EXPECT_EQ(selected(), "0");

  newKey();
  // The first object never had a name and so counts as "". Clearing the second one's name below
  // brings it back under the same key.
  text(zzEqual, "name", "");
  EXPECT_EQ(selected(), "0") << "b holds x, c is gone";
  store.clearValue(b, slot("name"));
  EXPECT_EQ(selected(), "0 1");
}

// Building the indexes before the first selection (as the tool does when it
// loads) changes nothing of what they select, then or after later writes.
TEST_F(IndexTest, IndexesBuiltAheadStillFollowLaterWrites) {
  zpiHandle<zzObj> a = make();
  zpiHandle<zzObj> b = make();
  ASSERT_TRUE(store.setInteger(a, slot("i32"), 5));
  ASSERT_TRUE(store.setInteger(b, slot("i32"), 7));
  ASSERT_TRUE(store.createIndex(item, "i32"));
  store.buildIndexes(item);
  newKey();
  field<int32_t>(zzLessThan, "i32", 10);
  EXPECT_EQ(selected(), "0 1");

  zpiHandle<zzObj> c = make();
  ASSERT_TRUE(store.setInteger(c, slot("i32"), 1));
  ASSERT_TRUE(store.setInteger(a, slot("i32"), 50));
  store.buildIndexes(item);
  // In key order 1 comes before 7, yet the result is "1 2": candidates are listed by creation, not
  // by value. The first object, now 50, has left the range.
  EXPECT_EQ(selected(), "1 2");
  store.removeObject(b);
  EXPECT_EQ(selected(), "2") << "stale again after a change, sorted when asked";
}

TEST_F(IndexTest, TextsFollowTheCollationInForce) {
  if (std::setlocale(LC_COLLATE, "C.utf8") == nullptr) GTEST_SKIP() << "no C.utf8 locale";
  // The call above was a probe that also switched the locale, so it is set back before the index
  // is filled.
  std::setlocale(LC_COLLATE, "C");
  ASSERT_TRUE(store.createIndex(item, "name"));
  for (const char* s : {"b", "a", "c"}) ASSERT_TRUE(store.setText(make(), slot("name"), s));
  newKey();
  text(zzGreaterThan, "name", "a");
  EXPECT_EQ(selected(), "0 2");

  // Keys made in another collation cannot narrow; the candidates stay a
  // superset, and the next change of the index keys it anew.
  std::setlocale(LC_COLLATE, "C.utf8");
  const std::string wide = selected();
  // Either answer is allowed: all three objects when the old keys do not narrow, or the exact two.
  EXPECT_TRUE(wide == "0 1 2" || wide == "0 2") << wide;
  ASSERT_TRUE(store.setText(make(), slot("name"), "d"));
  EXPECT_EQ(selected(), "0 2 3");
}

}  // namespace

// Candidates come out in creation order however many a range holds: ranges
// of one key, a few objects, a sparse part of a class larger than 2^18
// objects (so that ordinals differ in three bytes and lie in several groups
// of the ordering set) and a dense part, over keys written in scrambled
// order, with removed objects among them; and keys that grow with creation
// order and then fall (a range that ascends, then turns), one selection after
// the other so that none sees what an earlier one ordered.
TEST_F(IndexTest, RangesOfEverySizeComeOutInCreationOrder) {
  ASSERT_TRUE(store.createIndex(item, "i32"));
  ASSERT_TRUE(store.createIndex(item, "i64"));
  // 2^18 is 262144, so 300000 objects go beyond it.
  constexpr uint32_t count = 300000, half = count / 2;
  // The product wraps modulo 2^32, and the shift leaves at most 24 bits, so the result lies
  // between 0 and 999. Object 1 gets 2654435761 >> 8 = 10368889, which leaves 889.
  auto scrambled = [](uint32_t i) { return static_cast<int32_t>((i * 2654435761u >> 8) % 1000); };
  // The first half gets 0 to 149999; the second half starts at 300000 and falls to 150001. No
  // value occurs twice. From 149500 up, the keys run through objects 149500 to 149999 and then
  // from the last object backwards.
  auto risingThenFalling = [](uint32_t i) { return int64_t{i < half ? i : count + half - i}; };
  for (uint32_t i = 0; i < count; ++i) {
    zpiHandle<zzObj> object = make();
    ASSERT_TRUE(store.setInteger(object, slot("i32"), scrambled(i)));
    ASSERT_TRUE(store.setInteger(object, slot("i64"), risingThenFalling(i)));
  }
  // Every seventh object goes, starting with the first; the loop that builds the expected list
  // skips the same ones.
  for (uint32_t i = 0; i < count; i += 7) store.removeObject(objects[i]);

  struct Case {
    const char* path;
    zzRelatOp op;
    int64_t bound;
  };
  for (const Case& c :
       {Case{"i32", zzEqual, 500}, Case{"i32", zzLessThan, 1}, Case{"i32", zzLessThan, 3},
        Case{"i32", zzGreaterThanEqual, 990}, Case{"i32", zzLessThan, 600},
        Case{"i64", zzLessThan, 1000}, Case{"i64", zzGreaterThanEqual, half - 500},
        Case{"i64", zzGreaterThanEqual, count - 100}}) {
    const bool onI32 = std::strcmp(c.path, "i32") == 0;
    newKey();
    if (onI32)
      field<int32_t>(c.op, c.path, static_cast<int32_t>(c.bound));
    else
      field<int64_t>(c.op, c.path, c.bound);
    // Expected handles come from testing every object against the same formulas, in creation
    // order, without using an index. Any operator other than = and < is treated as >=, which is
    // all the table holds.
    std::vector<zpiHandle<zzObj>> expected;
    for (uint32_t i = 0; i < count; ++i) {
      const int64_t v = onI32 ? scrambled(i) : risingThenFalling(i);
      const bool inRange = c.op == zzEqual      ? v == c.bound
                           : c.op == zzLessThan ? v < c.bound
                                                : v >= c.bound;
      if (i % 7 != 0 && inRange) expected.push_back(objects[i]);
    }
    // Handles are compared directly, because selected() searches all objects for each candidate
    // and would take far too long at this size.
    std::vector<zpiHandle<zzObj>> candidates;
    ASSERT_TRUE(store.selectCandidates(*key, candidates));
    EXPECT_EQ(candidates, expected) << c.path << " bound " << c.bound;
  }
}

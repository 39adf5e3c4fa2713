// Which fields a predicate's tree adds to a lookup key: relation, path and
// the value bytes in the attribute's storage.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "keytest.h"
#include "qr/fields/lookupkeys.h"

using namespace keytest;

namespace {

using KeyShapes = KeyTest;

// Each case pairs a predicate with the exact ordered list of fields its tree should add, where an
// empty list means the key stays without fields. The KeyShapes tests hand tables of such cases to
// expectShapes, which parses each text, builds a key from the tree and compares relation, path and
// value bytes. The KeyValues tests need no parsed predicate: they make fields directly through
// makeLookupField and release their values through zzqrDeleteKeyValues. Between them they fix both
// what a key contains and who frees it.
struct ShapeCase {
  const char* predicate;
  std::vector<FieldShape> fields;
};

// A predicate that fails to parse ends this helper at once, so later cases in the same table are
// not tried. The calling test still runs on after the call.
void expectShapes(const std::vector<ShapeCase>& cases, uint32_t typeNumber) {
  for (const ShapeCase& c : cases) {
    std::unique_ptr<zqrValue> root = parse(c.predicate, typeNumber);
    ASSERT_TRUE(root) << c.predicate;
    std::unique_ptr<BuiltKey> built = buildKey(*root, typeNumber);
    EXPECT_EQ(shapesOf(*built->key), c.fields) << c.predicate;
    // The tree raises count itself while the key counts its own entries, so both are checked.
    // shapesOf skips null entries, and only the check against getNumberOfFields would notice one.
    EXPECT_EQ(built->count, static_cast<int>(c.fields.size())) << c.predicate;
    EXPECT_EQ(built->key->getNumberOfFields(), c.fields.size()) << c.predicate;
  }
}

// An and-chain collects the fields of both sides from left to right. Under an or, an object may
// fail one side and still qualify, so neither side may narrow the key; in "x >= 1 && (y == 2 || z
// == 3)" only x >= 1 must hold for every match. Constants take the attribute's storage: 2 becomes
// the bytes of 2.0 for d and of 2.0f for f.
TEST_F(KeyShapes, ComparisonsOfAnAttributeWithAConstantInAndChains) {
  const auto i32 = [](int32_t v) { return bytesOf(v); };
  expectShapes(
      {
          {"x == 5", {{zzEqual, "x", i32(5)}}},
          {"5 == x", {}},
          {"x != 5", {}},
          {"x < y", {}},
          {"x == 5 && y > 2", {{zzEqual, "x", i32(5)}, {zzGreaterThan, "y", i32(2)}}},
          {"x == 5 || y > 2", {}},
          {"!(x == 5)", {}},
          {"(x == 5 && y > 2) && z <= 3",
           {{zzEqual, "x", i32(5)}, {zzGreaterThan, "y", i32(2)}, {zzLessThanEqual, "z", i32(3)}}},
          {"x >= 1 && (y == 2 || z == 3)", {{zzGreaterThanEqual, "x", i32(1)}}},
          {"x < 7", {{zzLessThan, "x", i32(7)}}},
          {"d > 2", {{zzGreaterThan, "d", bytesOf(2.0)}}},
          {"f > 2", {{zzGreaterThan, "f", bytesOf(2.0f)}}},
          {"d <= 0.5", {{zzLessThanEqual, "d", bytesOf(0.5)}}},
          {"x > 2.5", {}},
          {"name == \"abc\"", {{zzEqual, "name", textOf("abc")}}},
          {"name < \"abc\"", {{zzLessThan, "name", textOf("abc")}}},
          {"wide >= \"abc\"", {{zzGreaterThanEqual, "wide", textOf("abc")}}},
          {"p->x == 5", {{zzEqual, "p->x", i32(5)}}},
          {"c == 5", {{zzEqual, "c", bytesOf<int8_t>(5)}}},
          {"b == 1", {{zzEqual, "b", bytesOf<uint8_t>(1)}}},
          {"c16 < 65", {{zzLessThan, "c16", bytesOf<uint16_t>(65)}}},
          {"c32 > 65", {{zzGreaterThan, "c32", bytesOf<uint32_t>(65)}}},
          {"i64 == -3", {{zzEqual, "i64", bytesOf<int64_t>(-3)}}},
      },
      sample);
}

// A prefix gives a lower bound and, with its last byte raised, an exclusive upper one: "ab.*"
// becomes name >= "ab" and name < "ac". The empty pattern has no byte to raise and keeps only the
// lower bound. In the last case the alternation adds nothing, yet the field for x stays.
TEST_F(KeyShapes, PatternsBoundTheTextsThatBeginWithTheirPrefix) {
  expectShapes(
      {
          {"name =~ \"ab.*\"",
           {{zzGreaterThanEqual, "name", textOf("ab")}, {zzLessThan, "name", textOf("ac")}}},
          {"name =~ \"abc\"",
           {{zzGreaterThanEqual, "name", textOf("abc")}, {zzLessThan, "name", textOf("abd")}}},
          {"wider =~ \"q[0-9]+\"",
           {{zzGreaterThanEqual, "wider", textOf("q")}, {zzLessThan, "wider", textOf("r")}}},
          {"name =~ \"\"", {{zzGreaterThanEqual, "name", textOf("")}}},
          {"name =~ \".*ab\"", {}},
          {"name =~~ \"ab.*\"", {}},
          {"name !~ \"ab.*\"", {}},
          {"name =~ \"x*y\"", {}},
          {"name =~ \"ab|cd\"", {}},
          {"x == 1 && name =~ \"ab.*|cd\"", {{zzEqual, "x", bytesOf<int32_t>(1)}}},
      },
      sample);
}

// A constant outside the attribute's range, or not exactly representable in
// its storage, must not cut objects that satisfy the comparison: such a
// comparison gives no field (every value passes), a field that selects nothing
// (no value passes), or a bound moved to the representable value beside it.
TEST_F(KeyShapes, BoundsFitTheAttributesStorageWithoutLosingObjects) {
  // The constant 0.1 is a double just below this float, so f > 0.1 must still accept tenth and
  // becomes f >= tenth, while f <= 0.1 must reject it and becomes f < tenth.
  const float tenth = 0.1f;  // lies above 0.1
  // No float equals the double 0.1, and NaN equals nothing, so a field "== NaN" selects no object.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A constant beyond the largest float still separates the finite values from infinity, so f <
  // constant becomes f < inf.
  const float inf = std::numeric_limits<float>::infinity();
  // As this is the largest 64-bit unsigned value, u64 > top selects nothing.
  const uint64_t top = std::numeric_limits<uint64_t>::max();
  // Cutting 300 to eight bits would give 44 (300 - 256), so u8 == 300 must become the empty range
  // u8 < 0 and not select objects holding 44. A float cannot hold 16777217; the bound falls to
  // 16777216, which loses nothing because the next float is 16777218.
  expectShapes(
      {
          {"u8 < 300", {}},
          {"u8 >= 300", {{zzLessThan, "u8", bytesOf<uint8_t>(0)}}},
          {"u8 == 300", {{zzLessThan, "u8", bytesOf<uint8_t>(0)}}},
          {"u8 == 44", {{zzEqual, "u8", bytesOf<uint8_t>(44)}}},
          {"u8 <= 255", {{zzLessThanEqual, "u8", bytesOf<uint8_t>(255)}}},
          {"u16 > 70000", {{zzLessThan, "u16", bytesOf<uint16_t>(0)}}},
          {"u32 > -1", {}},
          {"u32 < -1", {{zzLessThan, "u32", bytesOf<uint32_t>(0)}}},
          {"u32 == -1", {{zzLessThan, "u32", bytesOf<uint32_t>(0)}}},
          {"i8 >= -200", {}},
          {"i8 < -129", {{zzLessThan, "i8", bytesOf<int8_t>(-128)}}},
          {"i8 > -128", {{zzGreaterThan, "i8", bytesOf<int8_t>(-128)}}},
          {"i16 < 40000", {}},
          {"c > 200", {{zzLessThan, "c", bytesOf<int8_t>(-128)}}},
          // An unsigned constant orders the comparison unsigned, which puts
          // negative values of a signed attribute above the positive ones.
          {"i64 < 9223372036854775808", {}},
          {"i64 == 18446744073709551615", {{zzEqual, "i64", bytesOf<int64_t>(-1)}}},
          // A code 16 attribute orders unsigned: -1 reads as 2^64 - 1.
          {"u64 < -1", {{zzLessThan, "u64", bytesOf<uint64_t>(top)}}},
          {"u64 > -1", {{zzGreaterThan, "u64", bytesOf<uint64_t>(top)}}},
          {"u32 < 18446744073709551615", {}},
          {"f > 0.1", {{zzGreaterThanEqual, "f", bytesOf(tenth)}}},
          {"f >= 0.1", {{zzGreaterThanEqual, "f", bytesOf(tenth)}}},
          {"f < 0.1", {{zzLessThan, "f", bytesOf(tenth)}}},
          {"f <= 0.1", {{zzLessThan, "f", bytesOf(tenth)}}},
          {"f > 0.7", {{zzGreaterThan, "f", bytesOf(0.7f)}}},  // 0.7f lies below 0.7
          {"f <= 0.7", {{zzLessThanEqual, "f", bytesOf(0.7f)}}},
          {"f == 0.1", {{zzEqual, "f", bytesOf(nan)}}},
          {"f == 0.5", {{zzEqual, "f", bytesOf(0.5f)}}},
          {"f < 10000000000000000000000000000000000000000.0", {{zzLessThan, "f", bytesOf(inf)}}},
          {"f > -10000000000000000000000000000000000000000.0",
           {{zzGreaterThan, "f", bytesOf(-inf)}}},
          {"f > 16777217", {{zzGreaterThan, "f", bytesOf(16777216.0f)}}},
      },
      sample);
}

TEST_F(KeyShapes, NoPrefixRangeWhereTheCollationDoesNotOrderBytes) {
  // A failed setlocale leaves the locale unchanged, so the skip has nothing to restore.
  if (std::setlocale(LC_COLLATE, "C.utf8") == nullptr) GTEST_SKIP() << "no C.utf8 locale";
  expectShapes({{"name =~ \"ab.*\"", {}}, {"name == \"ab\"", {{zzEqual, "name", textOf("ab")}}}},
               sample);
  // The locale belongs to the whole process, and later tests that expect prefix ranges would fail
  // without this reset.
  std::setlocale(LC_COLLATE, "C");
}

// Codes outside the relations give null instead of a field. The loop relies on the codes running
// without gaps from zzLessThan to zzGreaterThanEqual.
TEST(KeyValues, MakeLookupFieldPicksTheClassByRelationCode) {
  for (int code : {0, 6, -1}) EXPECT_EQ(makeLookupField(code, 1, "x", nullptr), nullptr) << code;
  for (int code = zzLessThan; code <= zzGreaterThanEqual; ++code) {
    char value[1] = {0};
    // The value is a stack array and the field is deleted on each pass, which works only because a
    // field does not free its value.
    std::unique_ptr<zzLookupFieldBase> field(makeLookupField(code, 7, "a.b", value));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getRelatOp(), code);
    // This compares addresses: the field keeps the pointer it was given, not a copy of the bytes.
    EXPECT_EQ(field->getValue(), value);
    EXPECT_EQ(field->getID(), 7u);
    EXPECT_TRUE(field->isNamed("a.b"));
  }
}

// The kernel reports a field whose path names no attribute; fields made for
// a query must not reach the thread's handler.
TEST(KeyValues, MakingAFieldSilencesTheKernelsReports) {
  static int received = 0;
  auto* session = static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent));
  ASSERT_NE(session, nullptr);
  // The pointer leads to the thread's live session, so the whole state is copied here and put back
  // at the end.
  const zcmSession saved = *session;
  session->errorHandler = [](int, const zzError&) { ++received; };
  session->errorsSilenced = 0;

  // Making the field directly must raise a report; otherwise the unchanged count after
  // makeLookupField would prove nothing.
  delete new zzEqualLookupField(1, "no such path", nullptr);
  EXPECT_EQ(received, 1) << "the kernel reports the path";
  delete makeLookupField(zzEqual, 1, "no such path", nullptr);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(session->errorsSilenced, 0);
  // A report raised by hand shows that the handler was only silenced for the call, not lost.
  zzSignal(2, zzError{1, "after"}, nullptr);
  EXPECT_EQ(received, 2) << "the handler is back";
  *session = saved;
}

// Leaks or double releases show in the sanitizer build.
TEST(KeyValues, DeletingSkipsNullEntriesAndLeavesTheKey) {
  zzLookupKey key(1, 20);
  zzqrDeleteKeyValues(&key);  // no fields
  zzqrDeleteKeyValues(nullptr);
  // Every field gets its own value block, since zzqrDeleteKeyValues releases them one by one.
  for (int i = 0; i < 3; ++i) key.addField(*makeLookupField(zzEqual, 1, "x", newKeyValue(4)));
  key.addField(*makeLookupField(zzLessThan, 1, "x", nullptr));  // a field without value
  zzLookupKey other(1, 20);
  // Both keys hold this field for a moment. Clearing entry 1 leaves it to the other key alone, so
  // it is released once, and gives the first key the null entry to skip.
  other.addField(*key.getField(1));
  key.clearField(1);

  zzqrDeleteKeyValues(&key);
  EXPECT_EQ(key.getNumberOfFields(), 4u) << "entries stay as they are";
  EXPECT_EQ(key.getField(1), nullptr);
  zzqrDeleteKeyValues(&other);
}

}  // namespace

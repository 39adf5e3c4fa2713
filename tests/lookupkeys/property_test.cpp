// Over generated objects and predicates: the objects the kernel selects
// through a predicate's lookup key and then qualifies are exactly the objects
// a full scan qualifies.  A key may select too many objects, never too few.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "keytest.h"

using namespace keytest;

namespace {

// A seeded Generator supplies both the attribute values and the predicate texts, so one seed gives
// one sequence of objects and queries. The fixture defines a class from kAttributes, fill and
// write give its objects values, and check runs a predicate once over all objects and once through
// its key. Indexes must exist before check is called, or the second run falls back to the full
// list and compares the scan with itself. One test fills objects before and after the indexes are
// made; the other changes and removes objects between rounds of queries.
struct Attribute {
  const char* name;
  ztiBaseType type;
  uint32_t length;  // characters of a text, 0 for a scalar
};

// The same table defines the class, the indexes and the attributes that predicates may name, so a
// new row is covered everywhere. Generated texts have at most 7 bytes and fit a length of 8
// together with a terminating NUL.
const Attribute kAttributes[] = {
    {"c", ztiChar, 0},       {"i8", ztiInt8, 0},    {"u8", ztiUInt8, 0},   {"i16", ztiInt16, 0},
    {"u16", ztiUInt16, 0},   {"i32", ztiInt32, 0},  {"u32", ztiUInt32, 0}, {"i64", ztiInt64, 0},
    {"u64", ztiUInt64, 0},   {"c16", ztiChar16, 0}, {"c32", ztiChar32, 0}, {"b", ztiBool, 0},
    {"f", ztiFloat32, 0},    {"d", ztiFloat64, 0},  {"name", ztiChar, 8},  {"wide", ztiChar16, 8},
    {"wider", ztiChar32, 8},
};

// The base type cannot tell: c and name are both ztiChar, and only the length separates them.
bool isText(const Attribute& a) { return a.length > 0; }
bool isFloating(const Attribute& a) { return a.type == ztiFloat32 || a.type == ztiFloat64; }

// Bit patterns around the edges of every integer width.
const uint64_t kIntegerPatterns[] = {0,
                                     1,
                                     2,
                                     ~uint64_t{0},
                                     0x7F,
                                     0x80,
                                     0xFF,
                                     0x100,
                                     0x7FFF,
                                     0x8000,
                                     0xFFFF,
                                     0x7FFFFFFF,
                                     0x80000000,
                                     0xFFFFFFFF,
                                     uint64_t{0x7FFFFFFFFFFFFFFF},
                                     uint64_t{1} << 63,
                                     uint64_t{0xFFFFFFFFFFFFFF80}};

// The constants sit on both sides of each width's limits, such as 127 and 128 or -128 and -129, so
// a bound that wraps when stored loses objects and is noticed. The fractions also meet integer
// attributes.
const char* const kIntegerConstants[] = {"0",
                                         "1",
                                         "-1",
                                         "2",
                                         "127",
                                         "128",
                                         "-128",
                                         "-129",
                                         "255",
                                         "256",
                                         "32767",
                                         "32768",
                                         "-32769",
                                         "65535",
                                         "65536",
                                         "2147483647",
                                         "2147483648",
                                         "-2147483649",
                                         "4294967295",
                                         "4294967296",
                                         "9223372036854775807",
                                         "9223372036854775808",
                                         "18446744073709551615",
                                         "-9223372036854775807",
                                         "0x7F",
                                         "0xFFFFFFFF",
                                         "'a'",
                                         "1.5",
                                         "-0.5",
                                         "0.1",
                                         "255.5",
                                         "4294967295.0"};

// 16777217 appears as an integer and as a floating constant because a float cannot hold it in
// either form.
const char* const kFloatConstants[] = {"0.1",
                                       "0.0",
                                       "-0.0",
                                       "1.5",
                                       "-2",
                                       "3",
                                       "16777216",
                                       "16777217",
                                       "16777217.0",
                                       "0.7",
                                       "340282346638528859811704183484516925440.0",
                                       "340282356779733661637539395458142568448.0",
                                       "1000000000000000000000000000000000000000.0",
                                       "-1000000000000000000000000000000000000000.0",
                                       "9223372036854775808",
                                       "18446744073709551615"};

// The longer pieces are whole UTF-8 characters, as these texts also go into the 16-bit and 32-bit
// attributes.
const char* const kTextPieces[] = {"a", "b", "c", "x", "y", "\xC3\xA9", "\xE2\x82\xAC", "z"};
// 0xFF and 0xFE never occur in UTF-8, so these pieces serve only the ztiChar text. They reach the
// case where an upper bound cannot raise the last byte.
const char* const kByteTextPieces[] = {"a", "b", "c", "x", "\xFF", "\xFE", "|", "\x7F"};
// Pieces are joined blindly and may form a pattern that is not accepted; check passes over a
// predicate that does not parse.
const char* const kPatternPieces[] = {"a", "b",        "x",    ".",    "*",   "+",     "?",
                                      "|", "(a|b)",    "[ab]", "[^a]", "\\.", "{1,2}", "^",
                                      "$", "\xC3\xA9", ".*",   "\xFF", "a*",  "[|]",   "(x)"};
const char* const kRelations[] = {"==", "<", "<=", ">", ">=", "!="};

// All draws come from one engine, so adding or moving a single draw changes every later object and
// predicate of that seed.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // The argument must be at least 1, because n - 1 would wrap for 0.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <class T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

  uint64_t integerPattern() {
    // The engine yields 32 bits at a time, so two draws fill the 64-bit pattern.
    return chance(0.7) ? pick(kIntegerPatterns) : random_() ^ (uint64_t{random_()} << 32);
  }

  double floatingValue() {
    // The list holds 0.1 and 0.7 as widened floats, which differ from the double constants of the
    // same spelling, and values that compare unusually: NaN, both zeros and both infinities.
    const double values[] = {std::nan(""),
                             0.0,
                             -0.0,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             0.1,
                             double{0.1f},
                             double{0.7f},
                             FLT_MAX,
                             16777216.0,
                             16777217.0,
                             1.5,
                             -2.0,
                             3.0,
                             1e300};
    return chance(0.8) ? pick(values) : std::uniform_real_distribution<double>(-10, 10)(random_);
  }

  // Up to maxBytes bytes of pieces.
  template <size_t N>
  std::string text(const char* const (&pieces)[N], size_t maxBytes) {
    std::string out;
    // Zero to three pieces are drawn, so empty texts and empty patterns occur as well.
    const size_t count = below(4);
    for (size_t i = 0; i < count; ++i) {
      const char* piece = pick(pieces);
      // A piece that does not fit is left out whole, so no character is split. With a limit of 7,
      // two three-byte pieces fit and a third is skipped, though a later one-byte piece may still
      // be added.
      if (out.size() + std::strlen(piece) <= maxBytes) out += piece;
    }
    return out;
  }

  std::string comparison() {
    const Attribute& a = pick(kAttributes);
    std::string out = a.name;
    if (isText(a)) {
      if (chance(0.4)) {
        const char* ops[] = {" =~ ", " =~~ ", " !~ "};
        // The operator =~ is the one that can give a range, so it dominates: 0.8 plus a third of
        // the remaining 0.2, about 87 percent.
        out += chance(0.8) ? " =~ " : pick(ops);
        return out + "\"" + text(kPatternPieces, 12) + "\"";
      }
      const bool wide = a.type != ztiChar;
      return out + " " + pick(kRelations) + " \"" +
             (wide ? text(kTextPieces, 7) : text(kByteTextPieces, 7)) + "\"";
    }
    out += std::string(" ") + pick(kRelations) + " ";
    // One in five floating comparisons uses an integer-table constant, which brings in
    // hexadecimal, character and 64-bit forms.
    if (isFloating(a)) return out + (chance(0.8) ? pick(kFloatConstants) : pick(kIntegerConstants));
    return out + pick(kIntegerConstants);
  }

  // Mostly and-chains; now and then an or or a not, which must add nothing.
  std::string predicate() {
    std::string out = comparison();
    // With none to two additions, a predicate has at most three comparisons.
    const size_t more = below(3);
    for (size_t i = 0; i < more; ++i) {
      // An or and a not each get 7.5 percent. The parentheses make the not cover everything built
      // so far, while the comparison after it can still add a field.
      if (chance(0.85))
        out += " && " + comparison();
      else if (chance(0.5))
        out = "(" + out + ") || " + comparison();
      else
        out = "!(" + out + ") && " + comparison();
    }
    return out;
  }

 private:
  std::mt19937 random_;
};

class LookupProperty : public ::testing::Test {
 protected:
  // The store is a single shared instance, so it is emptied before the class is defined.
  void SetUp() override {
    store.reset();
    std::vector<zk::Attribute> attributes;
    for (const Attribute& a : kAttributes) attributes.push_back({a.name, a.type, a.length});
    type = store.defineClass("Generated", attributes);
    ASSERT_NE(type, 0u);
  }
  void TearDown() override { store.reset(); }

  void fill(Generator& g, size_t objects) {
    for (size_t i = 0; i < objects; ++i) {
      zpiHandle<zzObj> object = store.createObject(type);
      for (const Attribute& a : kAttributes) {
        // About one value in ten stays absent, so the index and the scan must also agree on
        // objects without a value.
        if (g.chance(0.1)) continue;  // no value
        const zk::Slot slot = store.slot(type, a.name).value();
        ASSERT_TRUE(write(g, object, a, slot)) << a.name;
      }
    }
  }

  // The result is the store's own verdict; fill insists on success, while the test that changes
  // objects ignores it.
  bool write(Generator& g, zpiHandle<zzObj> object, const Attribute& a, const zk::Slot& slot) {
    if (isText(a))
      return store.setText(object, slot,
                           a.type == ztiChar ? g.text(kByteTextPieces, 7) : g.text(kTextPieces, 7));
    if (a.type == ztiBool) return store.setUnsigned(object, slot, g.chance(0.5) ? 1 : 0);
    if (a.type == ztiFloat32) {
      const double d = g.floatingValue();
      // Converting a finite double beyond the float range is undefined in C++, so such values
      // become an infinity of the same sign: 1e300 is stored as +inf. NaN fails every comparison
      // and therefore needs its own test to reach the cast.
      const float f = std::isnan(d) || std::fabs(d) <= FLT_MAX ? static_cast<float>(d)
                                                               : std::copysign(INFINITY, d);
      return store.setBytes(object, slot, &f, sizeof f);
    }
    if (a.type == ztiFloat64) {
      const double d = g.floatingValue();
      return store.setBytes(object, slot, &d, sizeof d);
    }
    const uint64_t bits = g.integerPattern();
    // The first slot.size bytes are the low ones on a little-endian machine; there the pattern
    // 0x100 stores 0 in a one-byte attribute.
    return store.setBytes(object, slot, &bits, slot.size);  // the low bytes
  }

  // The tree keeps the result of its last evaluation, so getTruth is read right after evaluate and
  // only if that did not return 0.
  static bool qualifies(zqrValue& root, zpiHandle<zzObj> object) {
    return root.evaluate(object) != 0 && root.getTruth();
  }

  // Runs one predicate both ways; false when it did not parse.
  bool check(const std::string& text, size_t& servedByIndex) {
    std::unique_ptr<zqrValue> root = parse(text.c_str(), type);
    if (!root) return false;
    // The scan over all objects is the reference and uses no key.
    std::vector<zpiHandle<zzObj>> all = store.objectsOf(type);
    std::vector<zpiHandle<zzObj>> expected;
    for (const auto& object : all)
      if (qualifies(*root, object)) expected.push_back(object);

    std::unique_ptr<BuiltKey> built = buildKey(*root, type);
    zpiHandle<zzObj> none;
    // Starting from all objects lets a predicate without a usable index go through the same steps
    // below.
    std::vector<zpiHandle<zzObj>> candidates = all;
    // A key without fields bounds nothing, so the index is asked only when the tree added some.
    if (built->count > 0 && built->key->anyIndex(none)) {
      EXPECT_TRUE(store.selectCandidates(*built->key, candidates)) << text;
      // Callers use this count to see that enough predicates really went through an index.
      ++servedByIndex;
      // In the index's order: the same objects.
      std::vector<zpiHandle<zzObj>> unordered;
      EXPECT_TRUE(store.selectCandidates(*built->key, unordered, zk::CandidateOrder::any)) << text;
      // A handle is its object's id, which ascends with creation order.
      std::sort(unordered.begin(), unordered.end(), [](zpiHandle<zzObj> a, zpiHandle<zzObj> b) {
        return std::less<>()(a.get(), b.get());
      });
      EXPECT_TRUE(unordered == candidates) << text << ": in any order, other candidates";
    }
    std::vector<zpiHandle<zzObj>> selected;
    // The key may let through objects that do not match, so each candidate is qualified again with
    // the same tree.
    for (const auto& object : candidates)
      if (qualifies(*root, object)) selected.push_back(object);
    // The comparison covers order and repetition too: candidates must come in the order of
    // objectsOf, and an object delivered twice would fail.
    EXPECT_TRUE(selected == expected)
        << text << ": the key selected " << candidates.size() << " objects, " << selected.size()
        << " qualify instead of " << expected.size();
    // True means only that the predicate parsed; a mismatch is recorded as a test failure, which
    // callers read through HasFailure.
    return true;
  }

  zk::Store& store = zk::Store::instance();
  uint32_t type = 0;
};

TEST_F(LookupProperty, KeySelectionLosesNoQualifyingObject) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    // The fixture is set up again for each seed, which drops the objects and indexes of the seed
    // before.
    SetUp();
    Generator g(seed);
    fill(g, 150);
    // These indexes are built over objects that already exist. With every attribute indexed, a
    // field on any of them can be served.
    for (const Attribute& a : kAttributes) ASSERT_TRUE(store.createIndex(type, a.name)) << a.name;
    fill(g, 150);  // objects made after the indexes, too
    size_t parsed = 0;
    size_t served = 0;
    for (int i = 0; i < 400; ++i) {
      if (check(g.predicate(), served)) ++parsed;
      // The first mismatch ends the test, so its predicate is not buried under later ones.
      if (HasFailure()) return;
    }
    // Guard against a generator that tests nothing.
    EXPECT_GT(parsed, 300u) << "seed " << seed;
    // The quotient is a whole number: with 360 parsed predicates, more than 120 must have used an
    // index.
    EXPECT_GT(served, parsed / 3) << "seed " << seed;
  }
}

// One store lives through all rounds, so the effects of 600 changes pile up in the indexes.
TEST_F(LookupProperty, ChangesKeepTheIndexesExact) {
  Generator g(99);
  fill(g, 100);
  for (const Attribute& a : kAttributes) ASSERT_TRUE(store.createIndex(type, a.name));
  // The list is taken once and keeps the handles of removed objects, so a later change may pick an
  // object that is already gone.
  std::vector<zpiHandle<zzObj>> objects = store.objectsOf(type);
  for (int round = 0; round < 20; ++round) {
    for (int change = 0; change < 30; ++change) {
      zpiHandle<zzObj> object = objects[g.below(objects.size())];
      const Attribute& a = g.pick(kAttributes);
      const zk::Slot slot = store.slot(type, a.name).value();
      // The second chance applies only to the remaining 80 percent, so 20 percent of changes clear
      // a value, 4 percent remove the object and 76 percent write a new value.
      if (g.chance(0.2))
        store.clearValue(object, slot);
      else if (g.chance(0.05))
        store.removeObject(object);
      else
        write(g, object, a, slot);
    }
    size_t served = 0;
    // Forty queries follow each batch of 30 changes, so an index entry that was not kept up shows
    // soon after the change that caused it.
    for (int i = 0; i < 40; ++i) check(g.predicate(), served);
    if (HasFailure()) return;
  }
}

}  // namespace

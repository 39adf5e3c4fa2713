// A planned tree answers exactly as the same tree evaluated unplanned, object
// by object: the plan changes how nodes reach their operands, never what
// they compute.
#include "qr/evaluationplan.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fieldtest.h"

namespace {

class EvaluationPlan : public fieldtest::FieldTest {
 protected:
  void SetUp() override {
    FieldTest::SetUp();
    // Objects that reach every branch: nothing set, ordinary values, the
    // extremes of each kind, a zero divisor, and one of another class.
    objects.push_back(store.createObject(sample));
    objects.push_back(typical());
    objects.push_back(extreme());
    objects.push_back(store.createObject(other));
    objects.push_back(typical());
    ASSERT_TRUE(store.setReference(objects.back(), slot("next"), objects[2]));
    ASSERT_TRUE(store.setInteger(objects.back(), slot("i32"), 0));
  }

  zpiHandle<zzObj> typical() {
    zpiHandle<zzObj> made = store.createObject(sample);
    setRaw<int32_t>("i32", 6, made);
    setRaw<int16_t>("i16", -3, made);
    setRaw<int64_t>("i64", 12, made);
    setRaw<uint64_t>("u64", 7, made);
    setRaw<uint8_t>("u8", 200, made);
    setRaw<uint8_t>("c", 'a', made);
    setRaw<uint8_t>("b", 1, made);
    setRaw("f64", 2.5, made);
    setRaw("f32", 0.1f, made);
    setText("text", "abc", made);
    setText("text16", "\xC3\xA9t\xC3\xA9", made);
    setText("text32", "abd", made);
    return made;
  }

  // The longest 16-bit text the slot holds, 30 bytes in UTF-8.
  static std::string fifteenAccents() {
    std::string text;
    for (int i = 0; i < 15; ++i) text += "\xC3\xA9";
    return text;
  }

  zpiHandle<zzObj> extreme() {
    zpiHandle<zzObj> made = store.createObject(sample);
    setRaw<int32_t>("i32", -1, made);
    setRaw<int16_t>("i16", INT16_MIN, made);
    setRaw<int64_t>("i64", INT64_MIN, made);
    setRaw<uint64_t>("u64", UINT64_MAX, made);
    setRaw<uint8_t>("u8", 0, made);
    setRaw("f64", std::numeric_limits<double>::quiet_NaN(), made);
    setRaw("f32", -0.0f, made);
    setText("text", "", made);
    setText("text16", fifteenAccents().c_str(), made);
    setText("text32", "\xF0\x9F\x98\x80", made);
    return made;
  }

  // "T", "F" or "U" (not computable) per object, in order.
  std::string answers(zqrValue& root) {
    std::string out;
    for (zpiHandle<zzObj>& target : objects) {
      if (root.evaluate(target) == 0)
        out += 'U';
      else
        out += root.getTruth() ? 'T' : 'F';
    }
    return out;
  }

  std::vector<zpiHandle<zzObj>> objects;
};

TEST_F(EvaluationPlan, AnswersAsTheUnplannedTree) {
  const char* predicates[] = {
      // integers: every relation, signed and unsigned, literal on either side
      "i32 == 6",
      "i32 != 6",
      "i32 < 6",
      "i32 > -1",
      "i32 <= 6",
      "i32 >= 6",
      "6 < i32",
      "-1 >= i16",
      "u64 > -1",
      "u64 == 18446744073709551615",
      "i64 < 9223372036854775808",
      "u8 >= 200",
      "c == 97",
      "b != 0",
      "i32 == i16",
      "i16 < i32",
      // floats, NaN, and integers converted to compare with them
      "f64 > 2.0",
      "f64 != f64",
      "f64 == f64",
      "f64 < 3",
      "3 > f64",
      "i32 < 6.5",
      "6.5 > i32",
      "f32 < 0.1",
      "f32 == 0.0",
      "f64 >= i32",
      // arithmetic: literal subtrees, a zero divisor, unsigned wrap, shifts, doubles
      "i32 * 2 + 1 > 12",
      "(2 * 3) == i32",
      "i64 / i32 == 2",
      "i64 % i32 == 0",
      "1 / 0 == 1",
      "i64 / 0 == 1",
      "u64 + 1 == 0",
      "i32 << 2 == 24",
      "i16 >> 1 == -2",
      "0 - i32 < 0",
      "i64 - i32 * 2 == 0",
      "f64 * 2.0 - 1 < 4.5",
      "f64 / 0.0 > 1.0",
      "i32 + 0.5 > 6",
      "(1 + 2) * 1.5 == 4.5",
      "i32 / 4 * 1.0 == 1.0",
      // texts of every width, literal on either side
      "text == \"abc\"",
      "text != \"abc\"",
      "text < \"abd\"",
      "\"abc\" == text",
      "\"b\" > text",
      "text16 == \"\xC3\xA9t\xC3\xA9\"",
      "text32 >= \"abd\"",
      "text == text32",
      "text16 != \"\"",
      // the order of integers whose flags the plan settles: unsigned wrap
      // and unsigned shifts, signed shifts of negatives, mixed flags
      "u64 - 8 < 0",
      "u64 - 8 > 0",
      "(u64 - 8) >> 60 == 15",
      "(i32 - 7) >> 1 < 0",
      "i32 - u64 < 0",
      "i16 % 4 < u64",
      "i16 * 2 >= -6",
      // an arithmetic node on the left of a comparison or of more
      // arithmetic, called straight: computable, not computable (a division
      // without a result, a reference that cannot be followed), nested
      "(i64 * 2 + i64) > 30",
      "i64 / i32 + 1 > 0",
      "(next->i32 + 1) * 2 >= 2",
      "i64 % i32 * 2 - 1 < 5",
      "u64 * 2 + 1 > 100",
      // patterns: a literal prefix that most texts fail, one the empty text
      // fails, none, prefixes ignoring case, negated, wide texts
      "text =~ \"a.*\"",
      "text =~ \"ab.*\"",
      "text =~ \"abc\"",
      "text =~ \"abcd.*\"",
      "text =~ \"b.*\"",
      "text =~ \".*c\"",
      "text =~ \"ab|x\"",
      "text !~ \"a.*\"",
      "text !~ \"zz.*\"",
      "text =~~ \"AB.*\"",
      "text !~~ \"AB.*\"",
      "text16 =~ \".*t.*\"",
      "text16 =~ \"\xC3\xA9t.*\"",
      "text32 !~ \"ab.*\"",
      "next->i32 == 0 || text =~ \"ab.*\"",
      // three-valued logic over unknowns, a reference that cannot always be followed
      "i32 == 6 && text == \"abc\"",
      "i32 == 6 || f64 > 100.0",
      "!(i32 == 6)",
      "next->i32 == 0 || i32 == 6",
      "next->u64 == 18446744073709551615 && text < \"b\"",
      "!(f64 == f64) || i64 / i32 > 0",
      "(i32 > 0 && u8 > 100) || (f64 < 0.0 && !(b == 1))",
  };
  for (const char* text : predicates) {
    std::unique_ptr<zqrValue> reference = parse(text);
    std::unique_ptr<zqrValue> planned = parse(text);
    ASSERT_TRUE(reference && planned) << text;
    zqrPlanEvaluation(planned.get());
    const std::string expected = answers(*reference);
    EXPECT_EQ(answers(*planned), expected) << text;
    // Again: a planned node must not keep anything of the objects before.
    EXPECT_EQ(answers(*planned), expected) << text << " (second pass)";
  }
}

}  // namespace

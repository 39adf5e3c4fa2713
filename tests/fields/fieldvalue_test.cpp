// Attribute values of the object under test: resolution at parse time, the
// reading of every base type, comparisons, matches, absent values and the dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "fieldtest.h"
#include "qr/tree/numbers.h"
#include "qr/tree/operators.h"
#include "qr/tree/strings.h"
#include "qr/tree/truth.h"

using namespace fieldtest;

namespace {

// Integers travel as 64 bits plus a flag. uns keeps the bits and lets the flag tell how to read
// them: 2^63 + 5 is stored as the negative number INT64_MIN + 5 with isUnsigned set.
IntegerResult sig(int64_t n) { return {n, false}; }
IntegerResult uns(uint64_t n) { return {static_cast<int64_t>(n), true}; }

using Construction = FieldTest;

TEST_F(Construction, AResolvedPathKeepsItsResolverAndACopyOfItsText) {
  char path[] = "inner.v";
  zqrFieldValue value(path);
  // Constructing a value acts as a parse step: the outcome is left in the globals parseResult and
  // parseOk, not returned.
  EXPECT_EQ(parseResult, &value);
  EXPECT_EQ(parseOk, 1);
  // Changing the caller's buffer after construction shows that getPathText does not point into it.
  path[0] = 'x';
  EXPECT_STREQ(value.getPathText(), "inner.v");
  EXPECT_EQ(value.getBaseType(), ztiInt16);
  EXPECT_TRUE(value.isField());
  EXPECT_FALSE(value.isConstant() || value.isRegularExpression());
  EXPECT_EQ(value.getValuePointer(), nullptr) << "nothing read before the first evaluation";
}

TEST_F(Construction, APathThatDoesNotResolveFailsTheParseButKeepsItsText) {
  // Each path fails for its own reason: no such attribute, an embedded object instead of a leaf,
  // an index one past the three elements of list, a reference step through an integer, a member of
  // an integer, and no name at all.
  for (const char* path : {"missing", "inner", "list[3]", "i32->x", "inner.v.w", ""}) {
    // A failed construction leaves parseOk at 0, so without this reset the later paths would pass
    // the check below even if they resolved.
    parseOk = 1;
    zqrFieldValue value(path);
    EXPECT_EQ(parseOk, 0) << path;
    EXPECT_EQ(parseResult, &value);
    EXPECT_STREQ(value.getPathText(), path);
    EXPECT_EQ(value.evaluate(object), 0) << path;
    EXPECT_EQ(stdoutOf([&] { value.print(0); }),
              "field: -----------------------\n"
              "          -- null --\n"
              "field: -----------------------\n");
  }
  // Paths resolve in the class named by parseTypeNumber. SetUp defines four classes, so 99 names
  // none, and even i32, which exists in Sample, cannot be found.
  parseTypeNumber = 99;
  zqrFieldValue unknownClass("i32");
  EXPECT_EQ(parseOk, 0);
}

TEST_F(Construction, TheParserRefusesAnUnresolvedPath) {
  EXPECT_EQ(answer("missing == 1"), -2);
  // One unresolved operand refuses the whole predicate, although the left side is valid.
  EXPECT_EQ(answer("i32 == 1 && inner == 2"), -2);
  setRaw<int32_t>("i32", 1);
  // The refusals above must leave no parse state behind that spoils the next predicate.
  EXPECT_EQ(answer("i32 == 1"), 1);
}

TEST_F(Construction, TheDumpFramesTheResolvedPath) {
  auto value = field("next->partNo");
  // The argument of print is the indentation, three blanks here. The leaf partNo is declared in
  // the base class Part and is still found through the reference to Sample.
  EXPECT_EQ(stdoutOf([&] { value->print(3); }),
            "   field: -----------------------\n"
            "          path \"next->partNo\" in class Sample (type 3)\n"
            "          step next: reference in column 24, followed to Sample (type 3)\n"
            "          leaf partNo: base type 6 (int32), column 0, 4 bytes\n"
            "   field: -----------------------\n");
  // A negative indentation counts as zero, so the frame starts in the first column.
  EXPECT_EQ(stdoutOf([&] { value->print(-2); }).substr(0, 6), "field:");
}

using Types = FieldTest;

TEST_F(Types, KindsFollowTheBaseTypeAndTheStringFlag) {
  struct Case {
    const char* path;
    ztiBaseType type;
    zqrDataType dataType;
    bool integer, floating, string;
  };
  // The base type, the data type and the kind predicates are checked apart because they do not
  // follow from one another. Strings report a data type by character width, so text and text8
  // share one, and the single characters c16 and c32 are unsigned integers while c is signed. The
  // index in list[2] is the last valid one.
  const Case cases[] = {
      {"c", ztiChar, zqrSignedInteger, true, false, false},
      {"i8", ztiInt8, zqrSignedInteger, true, false, false},
      {"u8", ztiUInt8, zqrUnsignedInteger, true, false, false},
      {"i16", ztiInt16, zqrSignedInteger, true, false, false},
      {"u16", ztiUInt16, zqrUnsignedInteger, true, false, false},
      {"i32", ztiInt32, zqrSignedInteger, true, false, false},
      {"u32", ztiUInt32, zqrUnsignedInteger, true, false, false},
      {"f32", ztiFloat32, zqrFloating, false, true, false},
      {"f64", ztiFloat64, zqrFloating, false, true, false},
      {"i64", ztiInt64, zqrSignedInteger, true, false, false},
      {"u64", ztiUInt64, zqrUnsignedInteger, true, false, false},
      {"c16", ztiChar16, zqrUnsignedInteger, true, false, false},
      {"c32", ztiChar32, zqrUnsignedInteger, true, false, false},
      {"b", ztiBool, zqrUnsignedInteger, true, false, false},
      {"text", ztiChar, zqrString, false, false, true},
      {"text8", ztiInt8, zqrString, false, false, true},
      {"text16", ztiChar16, zqrString16, false, false, true},
      {"text32", ztiChar32, zqrString32, false, false, true},
      // Flagged integers other than the character codes are neither number
      // nor string, though they keep their numeric type code.
      {"codes", ztiInt32, zqrSignedInteger, false, false, false},
      {"bytes", ztiUInt8, zqrUnsignedInteger, false, false, false},
      {"wides", ztiUInt64, zqrUnsignedInteger, false, false, false},
      {"next", ztiReference, zqrNoDataType, false, false, false},
      {"Part::partNo", ztiInt32, zqrSignedInteger, true, false, false},
      {"inner.v", ztiInt16, zqrSignedInteger, true, false, false},
      {"list[2]", ztiInt32, zqrSignedInteger, true, false, false},
  };
  for (const Case& c : cases) {
    auto value = field(c.path);
    EXPECT_EQ(value->getBaseType(), c.type) << c.path;
    EXPECT_EQ(value->getDataType(), c.dataType) << c.path;
    EXPECT_EQ(value->isInteger(), c.integer) << c.path;
    EXPECT_EQ(value->isFloat(), c.floating) << c.path;
    // A number is an integer or a floating value and nothing else, so strings, references and
    // flagged integers must all answer false.
    EXPECT_EQ(value->isNumber(), c.integer || c.floating) << c.path;
    EXPECT_EQ(value->isString(), c.string) << c.path;
  }
}

// The parser already refuses such comparisons, so the second half builds the value directly to
// reach the calls that a parsed tree would not make.
TEST_F(Types, AFlaggedIntegerCannotBeCompared) {
  EXPECT_EQ(answer("codes == 1"), -2);
  EXPECT_EQ(answer("codes == \"a\""), -2);
  const int32_t codes[] = {65, 0};
  store.setBytes(object, slot("codes"), codes, sizeof codes);
  auto value = field("codes");
  ASSERT_EQ(value->evaluate(object), 1);
  zqrIntegerConstantValue one(sig(1));
  // A call that does not fit the type prints a message and returns a neutral result instead of
  // stopping the program, so both the output and the returned value are checked.
  EXPECT_EQ(stdoutOf([&] { EXPECT_FALSE(value->isEqual(one)); }),
            "internal: invalid operator called\n");
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(value->getString(), nullptr); }),
            "internal: invalid get<Type>() call\n");
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(value->getFloat(), 0.0); }),
            "internal: invalid get<Type>() call\n");
  // getInteger goes by the base type alone and reads the first element, here 65.
  EXPECT_EQ(value->getInteger().number, 65) << "the storage is still readable";
}

TEST_F(Types, ReferencesHaveNoValueForm) {
  zpiHandle<zzObj> target = store.createObject(sample);
  ASSERT_TRUE(store.setReference(object, slot("next"), target));
  auto value = field("next");
  ASSERT_EQ(value->evaluate(object), 1);
  // Evaluation of a reference succeeds and exposes its storage. Only the typed getters and the
  // comparisons below have nothing to offer for it.
  EXPECT_NE(value->getValuePointer(), nullptr);
  EXPECT_EQ(stdoutOf([&] {
              IntegerResult n = value->getInteger();
              EXPECT_EQ(n.number, 0);
              EXPECT_FALSE(n.isUnsigned);
            }),
            "internal: invalid get<Type>() call\n");
  EXPECT_EQ(stdoutOf([&] { EXPECT_FALSE(value->getTruth()); }),
            "internal: invalid get<Type>() call\n");
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(value->getFloat(), 0.0); }),
            "internal: invalid get<Type>() call\n");
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(value->getString(), nullptr); }),
            "internal: invalid get<Type>() call\n");
  // Comparing the value with itself rules out a mismatch of operand kinds: the reference type
  // alone causes the message.
  EXPECT_EQ(stdoutOf([&] { EXPECT_FALSE(value->isLessThan(*value)); }),
            "internal: invalid operator called\n");
}

// Reading the storage: sign and zero extension, and which integers are unsigned.
class Reading : public FieldTest {
 protected:
  // setRaw writes sizeof(T) bytes, so T must be as wide as the attribute. Signed attributes are
  // often given unsigned raw values, which spells out the bit pattern whose sign extension is
  // under test.
  template <class T>
  std::unique_ptr<zqrFieldValue> evaluated(const char* path, T raw) {
    setRaw(path, raw);
    auto value = field(path);
    EXPECT_EQ(value->evaluate(object), 1) << path;
    return value;
  }
  void expectInteger(const zqrFieldValue& value, IntegerResult expected) {
    IntegerResult got = value.getInteger();
    EXPECT_EQ(got.number, expected.number) << value.getPathText();
    EXPECT_EQ(got.isUnsigned, expected.isUnsigned) << value.getPathText();
    // The expected float is derived from the flagged integer, so a value above INT64_MAX has to
    // come out of getFloat by the same conversion as elsewhere in the tree.
    EXPECT_EQ(value.getFloat(), zqrIntegerToFloat(expected)) << value.getPathText();
  }
};

TEST_F(Reading, IntegersExtendByTheirSign) {
  // Above INT64_MAX, so the number turns negative as soon as the unsigned flag is lost.
  constexpr uint64_t big = (uint64_t{1} << 63) + 5;
  expectInteger(*evaluated("c", uint8_t{0xFF}), sig(-1));
  // The byte 0xC8 is 200. In a signed attribute it reads as 200 - 256 = -56, while u8 below keeps
  // 200.
  expectInteger(*evaluated("i8", uint8_t{0xC8}), sig(-56));
  expectInteger(*evaluated("u8", uint8_t{200}), sig(200));
  expectInteger(*evaluated("i16", uint16_t{0xFFFE}), sig(-2));
  expectInteger(*evaluated("u16", uint16_t{0xFFFF}), sig(65535));
  expectInteger(*evaluated("i32", int32_t{INT32_MIN}), sig(INT32_MIN));
  // Unsigned types narrower than 64 bits fit into the signed result and come back without the
  // unsigned flag, although their data type is unsigned. Setting it would change comparisons: -1
  // beside such a value would read as 2^64 - 1.
  expectInteger(*evaluated("u32", uint32_t{0xFFFFFFFF}), sig(4294967295));
  expectInteger(*evaluated("i64", INT64_MIN), sig(INT64_MIN));
  expectInteger(*evaluated("u64", big), uns(big));
  // The flag follows from the type and not from the size of the number: 7 would fit a signed
  // result too.
  expectInteger(*evaluated("u64", uint64_t{7}), uns(7));
  expectInteger(*evaluated("c16", uint16_t{0xFFFF}), sig(65535));
  expectInteger(*evaluated("c32", uint32_t{0xFFFFFFFF}), sig(4294967295));
  expectInteger(*evaluated("b", uint8_t{1}), sig(1));
}

TEST_F(Reading, FloatsWidenAndTruncate) {
  auto single = evaluated("f32", 0.1f);
  // 0.1f widened to double is about 0.1000000015, which is why it differs from the double 0.1 in
  // the next check.
  EXPECT_EQ(single->getFloat(), double{0.1f});
  EXPECT_NE(single->getFloat(), 0.1);
  auto negative = evaluated("f64", -2.7);
  EXPECT_EQ(negative->getFloat(), -2.7);
  // Conversion cuts towards zero. Rounding down would give -3 here.
  EXPECT_EQ(negative->getInteger().number, -2);
  EXPECT_FALSE(negative->getInteger().isUnsigned);
  EXPECT_EQ(evaluated("f64", 2.9)->getInteger().number, 2);
  // A plain cast of NaN to an integer is undefined in C++, so the defined result 0 needs a case of
  // its own.
  EXPECT_EQ(evaluated("f64", std::nan(""))->getInteger().number, 0);
}

// The six comparisons of an attribute with a constant of its kind.
class Comparing : public FieldTest {
 protected:
  // Which of ==, !=, <, >, <=, >= hold, as a text such as "!= < <=".
  std::string relations(const zqrFieldValue& value, const zqrValue& constant) {
    // All six operators run on the same pair and the names are joined in a fixed order, so one
    // expected text also catches operators that contradict each other, such as <= without < or ==.
    std::string held;
    auto add = [&](bool holds, const char* name) {
      if (holds) held += held.empty() ? name : std::string(" ") + name;
    };
    add(value.isEqual(constant), "==");
    add(value.isNotEqual(constant), "!=");
    add(value.isLessThan(constant), "<");
    add(value.isGreaterThan(constant), ">");
    add(value.isLessThanEqual(constant), "<=");
    add(value.isGreaterThanEqual(constant), ">=");
    return held;
  }
  // Evaluates against object, so the attribute has to be set before this call. The constants it is
  // compared with need no evaluation.
  std::unique_ptr<zqrFieldValue> read(const char* path) {
    auto value = field(path);
    EXPECT_EQ(value->evaluate(object), 1) << path;
    return value;
  }
};

TEST_F(Comparing, IntegersCompareUnsignedWhenEitherSideIsUnsigned) {
  setRaw("u64", (uint64_t{1} << 63) + 5);
  setRaw("i32", int32_t{-5});
  setRaw("u32", uint32_t{0xFFFFFFFF});
  auto u64 = read("u64");
  // Compared as signed numbers, the bits of 2^63 + 5 would be negative and the result would be <
  // instead.
  EXPECT_EQ(relations(*u64, zqrIntegerConstantValue(sig(1))), "!= > >=");
  // -1 reads as 2^64 - 1 beside an unsigned value.
  EXPECT_EQ(relations(*u64, zqrIntegerConstantValue(sig(-1))), "!= < <=");
  auto i32 = read("i32");
  EXPECT_EQ(relations(*i32, zqrIntegerConstantValue(sig(1))), "!= < <=");
  EXPECT_EQ(relations(*i32, zqrIntegerConstantValue(sig(-5))), "== <= >=");
  // The unsigned flag of the constant is enough: -5 reads as 2^64 - 5 and is greater than 1.
  EXPECT_EQ(relations(*i32, zqrIntegerConstantValue(uns(1))), "!= > >=");
  // u32 yields a signed result, so 4294967295 is compared with a true -1 and is greater. With an
  // unsigned flag, -1 would be the larger side.
  EXPECT_EQ(relations(*read("u32"), zqrIntegerConstantValue(sig(-1))), "!= > >=");
  // Equality looks at the bits, not at the flags.
  EXPECT_EQ(relations(*u64, zqrIntegerConstantValue(sig(INT64_MIN + 5))), "== <= >=");
}

TEST_F(Comparing, FloatsAndNaN) {
  setRaw("f32", 0.1f);
  // The constant stays a double and is not narrowed to the attribute's width, so the widened 0.1f
  // is slightly greater. 0.5 below is exact in both widths and therefore equal.
  EXPECT_EQ(relations(*read("f32"), zqrFloatConstantValue(0.1)), "!= > >=");
  setRaw("f32", 0.5f);
  EXPECT_EQ(relations(*read("f32"), zqrFloatConstantValue(0.5)), "== <= >=");
  setRaw("f64", std::numeric_limits<double>::quiet_NaN());
  // With NaN on either side only != holds. Hence <= cannot be computed as the negation of >, which
  // would make it true here.
  EXPECT_EQ(relations(*read("f64"), zqrFloatConstantValue(1.0)), "!=");
  setRaw("f64", 1.0);
  EXPECT_EQ(relations(*read("f64"), zqrFloatConstantValue(std::nan(""))), "!=");
  EXPECT_EQ(relations(*read("f64"), zqrFloatConstantValue(-INFINITY)), "!= > >=");
}

TEST_F(Comparing, StringsOfEveryWidthCompareInUtf8) {
  setText("text", "abc");
  setText("text16", "abc");
  setText("text32", "abc");
  for (const char* path : {"text", "text16", "text32"}) {
    auto value = read(path);
    EXPECT_STREQ(value->getString(), "abc") << path;
    EXPECT_EQ(relations(*value, zqrStringLiteralValue("abc")), "== <= >=") << path;
    // The order is that of the bytes: 'a' is 0x61 and 'A' is 0x41, so lower case comes after upper
    // case.
    EXPECT_EQ(relations(*value, zqrStringLiteralValue("ABC")), "!= > >=") << path;
    EXPECT_EQ(relations(*value, zqrStringLiteralValue("abd")), "!= < <=") << path;
    // A text is greater than its own proper prefix.
    EXPECT_EQ(relations(*value, zqrStringLiteralValue("ab")), "!= > >=") << path;
  }
  setText("text16", "\xC3\xA9t\xC3\xA9");  // U+00E9 t U+00E9
  auto wide = read("text16");
  EXPECT_STREQ(wide->getString(), "\xC3\xA9t\xC3\xA9");
  // Eight bytes cover the three 16-bit characters and their terminator. getString converts into
  // UTF-8, while getValuePointer still leads to the unconverted characters.
  EXPECT_EQ(std::memcmp(wide->getValuePointer(), u"\u00E9t\u00E9", 8), 0)
      << "user operators see the stored characters";
  setText("text32", "\xF0\x9F\x98\x80");
  EXPECT_STREQ(read("text32")->getString(), "\xF0\x9F\x98\x80");
}

// A string value without a text, as a broken operand would be.
class NoText final : public zqrValue {
 public:
  // Passes for a string, so the comparison cannot turn it away by kind and has to cope with the
  // null text itself.
  bool isString() const override { return true; }
  const char* getString() const override { return nullptr; }
  int evaluate(zpiHandle<zzObj>&) override { return 1; }
};

TEST_F(Comparing, AMissingTextEqualsNothingAndOrdersWithNothing) {
  // The attribute has no value, so it reads as the empty text.
  for (const char* path : {"text", "text16"}) {
    // A null text is not the same as an empty one: the attribute reads as "" and equals the
    // literal "", but here only != holds.
    EXPECT_EQ(relations(*read(path), NoText()), "!=") << path;
  }
}

TEST_F(Comparing, PredicatesOnEveryKind) {
  setRaw("u64", (uint64_t{1} << 63) + 5);
  setRaw("i8", uint8_t{0xC8});
  setRaw("f32", 0.1f);
  setRaw("f64", std::nan(""));
  setText("text16", "abc");
  ASSERT_TRUE(store.setInteger(object, slot("list[2]"), 30));
  ASSERT_TRUE(store.setInteger(object, slot("inner.v"), -4));
  ASSERT_TRUE(store.setInteger(object, slot("partNo"), 77));
  struct Case {
    const char* predicate;
    int answer;
  };
  // The cases run through the parser and the whole tree, unlike the direct calls above. Some
  // worked values: u64 < -1 holds because -1 reads as 2^64 - 1, inner.v * 2 is -4 * 2 = -8, and i8
  // + 0.5 is -55.5, just below -55. partNo is inherited and is reached both with and without its
  // class name.
  const Case cases[] = {
      {"u64 > 1", 1},
      {"u64 < -1", 1},
      {"i8 == -56", 1},
      {"f32 == 0.1", 0},
      {"f32 < 0.11", 1},
      {"f64 == f64", 0},
      {"f64 != 1.5", 1},
      {"text16 == \"abc\"", 1},
      {"text16 < \"abd\"", 1},
      {"list[2] == 30", 1},
      {"inner.v * 2 == -8", 1},
      {"Part::partNo == 77 && partNo >= 77", 1},
      // -56 reads as 2^64 - 56 beside an unsigned value.
      {"i8 > u64", 1},
      {"i8 + 0.5 < -55", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.predicate), c.answer) << c.predicate;
}

using Absent = FieldTest;

TEST_F(Absent, StringsWithoutValueAreEmptyInEveryWidth) {
  zpiHandle<zzObj> given = store.createObject(sample);
  setText("text", "abc", given);
  setText("text16", "abc", given);
  setText("text32", "abc", given);
  for (const char* path : {"text", "text8", "text16", "text32"}) {
    auto value = field(path);
    // The object with a text is evaluated first, so that anything kept from it would show up when
    // the object without one follows.
    ASSERT_EQ(value->evaluate(given), 1);
    ASSERT_EQ(value->evaluate(object), 1) << path;
    EXPECT_STREQ(value->getString(), "") << path;
    ASSERT_NE(value->getValuePointer(), nullptr);
    // Four zero bytes are one terminator of the widest character, so a reader of any width finds
    // an empty text at this pointer.
    EXPECT_EQ(std::memcmp(value->getValuePointer(), "\0\0\0\0", 4), 0) << path;
    EXPECT_TRUE(value->isEqual(zqrStringLiteralValue(""))) << path;
    EXPECT_TRUE(value->isLessThan(zqrStringLiteralValue("a"))) << path;
    ASSERT_EQ(value->evaluate(given), 1);
    // text8 was not set in given either, so it stays empty there.
    if (std::string(path) != "text8") {
      EXPECT_STREQ(value->getString(), "abc") << path;
    }
  }
}

TEST_F(Absent, OtherAttributesWithoutValueCannotBeEvaluated) {
  // Among these are an embedded member and an array element: their holder is part of the object
  // itself, yet their own value is missing. Only strings have a substitute for that, the empty
  // text.
  for (const char* path : {"i32", "u64", "f32", "b", "codes", "next", "inner.v", "list[0]"}) {
    auto value = field(path);
    EXPECT_EQ(value->evaluate(object), 0) << path;
  }
  // u32 is set to 2 while i32 stays without a value, which makes the left side of the next three
  // predicates not computable.
  setRaw<int32_t>("u32", 2);
  // A false operand settles && whatever the unknown side would be. With a true operand the answer
  // hangs on the unknown one, so the next line expects -1, and a true operand settles || in the
  // line after.
  EXPECT_EQ(answer("i32 == 1 && u32 == 3"), 0);
  EXPECT_EQ(answer("i32 == 1 && u32 == 2"), -1);
  EXPECT_EQ(answer("i32 == 1 || u32 == 2"), 1);
  EXPECT_EQ(answer("i32 == 1"), -1);
  EXPECT_EQ(answer("text == \"\" && text < \"a\""), 1);
}

TEST_F(Absent, ReferencesThatCannotBeFollowed) {
  zpiHandle<zzObj> target = store.createObject(sample);
  zpiHandle<zzObj> gone = store.createObject(sample);
  zpiHandle<zzObj> nulled = store.createObject(sample);
  zpiHandle<zzObj> foreign = store.createObject(other);
  setRaw<int32_t>("i32", 5, target);
  setRaw<int32_t>("i32", 6, gone);
  ASSERT_TRUE(store.setReference(object, slot("next"), target));
  ASSERT_TRUE(store.setReference(target, slot("next"), gone));
  ASSERT_TRUE(store.setReference(nulled, slot("next"), zpiHandle<zzObj>()));
  // Removed only after target was made to refer to it, which leaves a reference whose object no
  // longer exists.
  store.removeObject(gone);

  auto value = field("next->i32");
  // This evaluation has to succeed first: it gives the value a pointer that the failures below
  // must clear.
  ASSERT_EQ(value->evaluate(object), 1);
  EXPECT_EQ(value->getInteger().number, 5);
  zpiHandle<zzObj> empty;
  // In order: next leads to the removed object, next is null, the class is not Sample, the object
  // itself is removed, the handle is empty, and next was never set.
  for (zpiHandle<zzObj> which : {target, nulled, foreign, gone, empty, store.createObject(sample)})
    EXPECT_EQ(value->evaluate(which), 0);
  EXPECT_EQ(value->getValuePointer(), nullptr);
  EXPECT_EQ(answer("next->i32 == 5"), 1);
  EXPECT_EQ(answer("next->i32 == 5", target), -1);
  // The first step reaches target and the second the removed object, so a failure deep in the path
  // makes the whole path not computable.
  EXPECT_EQ(answer("next->next->i32 == 6"), -1);
  EXPECT_EQ(answer("next->text == \"\"", nulled), -1) << "even strings need their holder";
}

// Matches: the literal is the pattern, whichever side the attribute is on.
class Matching : public FieldTest {
 protected:
  // Takes operands from pattern and attribute, which give up their heap objects as raw pointers.
  // Nothing here deletes them, and each call is given new ones, never operands that an earlier
  // match has used.
  bool matches(zqrRelationalOperator& op, zqrValue* left, zqrValue* right) {
    zqrRelationalValue match(&op, left, right, true);
    EXPECT_EQ(parseOk, 1);
    // getTruth reports the result of the last evaluation, so evaluate has to come first.
    EXPECT_EQ(match.evaluate(object), 1);
    return match.getTruth();
  }
  zqrValue* pattern(const char* text) { return new zqrRegularExpressionOrStringLiteral(text); }
  zqrValue* attribute(const char* path) { return field(path).release(); }
};

TEST_F(Matching, AnAttributeMatchesTheWholePattern) {
  setText("text", "abc");
  setText("text16", "abc");
  setText("text32", "abc");
  for (const char* path : {"text", "text16", "text32"}) {
    EXPECT_TRUE(matches(zqrRECompareOp::instance, attribute(path), pattern("ab.*"))) << path;
    // The text contains b, but the pattern must cover all of it. Only ".*b.*" in the next check
    // does.
    EXPECT_FALSE(matches(zqrRECompareOp::instance, attribute(path), pattern("b"))) << path;
    EXPECT_TRUE(matches(zqrRECompareOp::instance, attribute(path), pattern(".*b.*"))) << path;
    // The operands are swapped: the literal still serves as the pattern when it stands on the
    // left.
    EXPECT_TRUE(matches(zqrRECompareOp::instance, pattern("a.c"), attribute(path))) << path;
    EXPECT_TRUE(matches(zqrRENotCompareOp::instance, attribute(path), pattern("b"))) << path;
  }
  EXPECT_EQ(answer("text =~ \"ab.*\" && text16 =~ \".*c\""), 1);
  // =~ respects case. The doubled forms =~~ and !~~ ignore it, so the same pattern matches in the
  // next two lines.
  EXPECT_EQ(answer("text =~ \"AB.*\""), 0);
  EXPECT_EQ(answer("text =~~ \"AB.*\""), 1);
  EXPECT_EQ(answer("text !~~ \"AB.*\""), 0);
}

// Neither side is a literal, so there is no pattern to apply: =~ is false and !~ is true even for
// an attribute beside itself.
TEST_F(Matching, TwoAttributesNeverMatchAndDoNotRecurse) {
  setText("text", "abc");
  setText("text16", "abc");
  std::string out = stdoutOf([&] {
    EXPECT_FALSE(matches(zqrRECompareOp::instance, attribute("text"), attribute("text16")));
    EXPECT_FALSE(matches(zqrRECompareOp::instance, attribute("text"), attribute("text")));
    EXPECT_TRUE(matches(zqrRENotCompareOp::instance, attribute("text16"), attribute("text")));
  });
  // Two attributes are a valid pair without a match, so no message is printed, unlike for a number
  // below.
  EXPECT_EQ(out, "");
  EXPECT_EQ(answer("text =~ text16"), 0);
  EXPECT_EQ(answer("text !~ text"), 1);
}

TEST_F(Matching, ANumberIsNoText) {
  setRaw<int32_t>("i32", 1);
  auto value = field("i32");
  ASSERT_EQ(value->evaluate(object), 1);
  // The pattern equals the digits of the stored number, so a conversion of the number to text
  // would make it match.
  zqrRegularExpressionOrStringLiteral literal("1");
  EXPECT_EQ(stdoutOf([&] { EXPECT_FALSE(value->matchesRegularExpression(literal)); }),
            "internal: invalid operator called\n");
  EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(value->getString(), nullptr); }),
            "internal: invalid get<Type>() call\n");
}

}  // namespace

// Objects of the store: creation, removal, iteration and the writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "storetest.h"

using namespace storetest;

namespace {

// Writes to the store through slots and checks the outcome from two sides: the store's own lookups
// by type and ordinal, and a path query that leads to the raw bytes of a value. A write needs a
// slot of the class and a live object of that class, so the tests obtain both first and read back
// by path afterwards. Three outcomes are kept apart throughout: a path that cannot be followed, a
// value that is absent (null bytes) and a value that is present. A refused write returns false and
// is expected to leave the store as it was.
class Objects : public StoreTest {
 protected:
  // The bytes of path in object as the resolver finds them, or null.
  const void* bytesOf(zpiHandle<zzObj> object, const char* path) {
    // The constructor fills these through reference parameters, so they need no start values; the
    // tests here look only at success.
    ztiBaseType type;
    bool stringFlag, crossesReference;
    int success;
    ztiQuery query(store.typeOf(object), path, type, stringFlag, crossesReference, success);
    EXPECT_EQ(success, 1) << path;
    zpiHandle<zzObj> holder;
    // Null also stands for an attribute without a value: resolve still answers 1 then, and absence
    // is left for the caller to judge.
    const void* value = nullptr;
    EXPECT_EQ(query.resolve(object, zzModeRead, holder, value), 1) << path;
    return value;
  }
  template <class T>
  T read(zpiHandle<zzObj> object, const char* path) {
    // Zero-filled, so an absent value reads as 0 and cannot be told from a stored 0; tests of
    // absence ask bytesOf for null instead.
    T value{};
    const void* bytes = bytesOf(object, path);
    // T must be as wide as the attribute, since sizeof value bytes are taken whatever its type.
    // Copying asks nothing of their alignment.
    if (bytes) std::memcpy(&value, bytes, sizeof value);
    return value;
  }
};

TEST_F(Objects, LiveObjectsInCreationOrder) {
  std::vector<zpiHandle<zzObj>> made;
  for (int i = 0; i < 5; ++i) made.push_back(store.createObject(node));
  zpiHandle<zzObj> p = store.createObject(point);
  store.removeObject(made[1]);
  store.removeObject(made[1]);  // twice changes nothing
  store.removeObject(zpiHandle<zzObj>());

  std::vector<zpiHandle<zzObj>> expected = {made[0], made[2], made[3], made[4]};
  EXPECT_EQ(store.objectsOf(node), expected);
  EXPECT_EQ(store.objectCount(node), 4u);
  EXPECT_EQ(store.objectsOf(point), std::vector<zpiHandle<zzObj>>{p});
  EXPECT_TRUE(store.objectsOf(base).empty());
  // 42 is the number of no class: lists come back empty, counts are 0 and creation gives an empty
  // handle.
  EXPECT_TRUE(store.objectsOf(42).empty());
  EXPECT_EQ(store.objectCount(42), 0u);
  EXPECT_TRUE(store.createObject(42).isEmpty());
  EXPECT_TRUE(store.createObject(0).isEmpty());

  EXPECT_EQ(store.typeOf(made[0]), node);
  EXPECT_EQ(store.typeOf(p), point);
  // A removed object's handle answers with type 0, as the empty handle does, so 0 is how a dead
  // handle is recognised.
  EXPECT_EQ(store.typeOf(made[1]), 0u);
  EXPECT_EQ(store.typeOf(zpiHandle<zzObj>()), 0u);
}

// A class emptied at once starts over at ordinal 0 with its paths and
// indexes intact, as a batch reader reuses it.
TEST_F(Objects, RemovingAllObjectsEmptiesTheClassForTheNextBatch) {
  ASSERT_TRUE(store.createIndex(node, "id"));
  // Taken once before the rounds: the slot must stay good while the class is emptied, since each
  // round writes through it.
  zk::Slot id = *store.slot(node, "id");
  // The rounds write 0 to 4999, 10000 to 14999 and 20000 to 24999, ranges that do not meet, so a
  // value left over from an earlier round would show.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5000; ++i)
      ASSERT_TRUE(store.setInteger(store.createObject(node), id, round * 10000 + i));
    EXPECT_EQ(store.objectCount(node), 5000u);
    EXPECT_GT(store.storageBytes(node), 0u);
    EXPECT_EQ(read<int32_t>(store.objectAt(node, 4999), "id"), round * 10000 + 4999);
    EXPECT_TRUE(store.hasIndex(node, "id"));
    ASSERT_TRUE(store.removeAllObjects(node));
    EXPECT_EQ(store.objectCount(node), 0u);
    EXPECT_EQ(store.storageBytes(node), 0u);
    EXPECT_TRUE(store.objectsOf(node).empty());
    EXPECT_TRUE(store.objectAt(node, 0).isEmpty());
  }
  zpiHandle<zzObj> fresh = store.createObject(node);
  EXPECT_EQ(store.ordinalOf(fresh), 0u);
  // Ordinal 0 held 20000 in the last round; the new object there must not inherit it.
  EXPECT_EQ(bytesOf(fresh, "id"), nullptr);
  EXPECT_FALSE(store.removeAllObjects(42));
}

TEST_F(Objects, NewObjectsHaveNoValues) {
  zpiHandle<zzObj> a = store.createObject(node);
  for (const char* path :
       {"id", "value", "name", "wide", "pos.x", "corners[2].y", "list[1]", "next"})
    EXPECT_EQ(bytesOf(a, path), nullptr) << path;
}

TEST_F(Objects, IntegersMustFitTheAttribute) {
  uint32_t all = store.defineClass("All", {{"c", ztiChar},
                                           {"i8", ztiInt8},
                                           {"u8", ztiUInt8},
                                           {"i16", ztiInt16},
                                           {"u16", ztiUInt16},
                                           {"i32", ztiInt32},
                                           {"u32", ztiUInt32},
                                           {"i64", ztiInt64},
                                           {"u64", ztiUInt64},
                                           {"c16", ztiChar16},
                                           {"c32", ztiChar32},
                                           {"b", ztiBool},
                                           {"f32", ztiFloat32},
                                           {"f64", ztiFloat64}});
  zpiHandle<zzObj> o = store.createObject(all);
  constexpr int64_t min64 = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* path;
    // Both ends are int64_t, the type setInteger takes, so u64 stops at INT64_MAX here and its
    // upper half is left to setUnsigned.
    int64_t lowest, highest;  // the range written with setInteger
  };
  const Case cases[] = {
      {"c", -128, 127},       {"i8", -128, 127},         {"u8", 0, 255},
      {"i16", -32768, 32767}, {"u16", 0, 65535},         {"i32", INT32_MIN, INT32_MAX},
      {"u32", 0, UINT32_MAX}, {"i64", min64, INT64_MAX}, {"u64", 0, INT64_MAX},
      {"c16", 0, 65535},      {"c32", 0, UINT32_MAX},    {"b", 0, 1},
  };
  for (const Case& c : cases) {
    zk::Slot slot = slotOf(all, c.path);
    EXPECT_TRUE(store.setInteger(o, slot, c.lowest)) << c.path;
    EXPECT_TRUE(store.setInteger(o, slot, c.highest)) << c.path;
    // One less than the lowest int64_t would overflow, which is undefined for signed integers, so
    // i64 has no step down. For the same reason i64 and u64 have no step up below.
    if (c.lowest != min64) {
      EXPECT_FALSE(store.setInteger(o, slot, c.lowest - 1)) << c.path;
    }
    if (c.highest != INT64_MAX) {
      EXPECT_FALSE(store.setInteger(o, slot, c.highest + 1)) << c.path;
    }
    // 1.0 lies within every range of the table, so it is the kind of value that is refused here,
    // not its size.
    EXPECT_FALSE(store.setFloat(o, slot, 1.0)) << c.path;
  }
  EXPECT_EQ(read<int16_t>(o, "i16"), 32767) << "a refused write keeps the old value";
  EXPECT_EQ(read<uint8_t>(o, "b"), 1);

  EXPECT_TRUE(store.setUnsigned(o, slotOf(all, "u64"), UINT64_MAX));
  EXPECT_EQ(read<uint64_t>(o, "u64"), UINT64_MAX);
  // 1 << 63 is one more than int64_t holds, so the unsigned writer has to compare with the
  // attribute's range and not just copy the bits.
  EXPECT_FALSE(store.setUnsigned(o, slotOf(all, "i64"), uint64_t{1} << 63));
  EXPECT_TRUE(store.setUnsigned(o, slotOf(all, "u8"), 255));
  EXPECT_FALSE(store.setUnsigned(o, slotOf(all, "u8"), 256));

  // Integers widen to floating attributes; floating values never narrow.
  EXPECT_TRUE(store.setInteger(o, slotOf(all, "f64"), -3));
  EXPECT_EQ(read<double>(o, "f64"), -3.0);
  // UINT64_MAX is no float; the nearest one is 2 to the 64th, one more. Widening may thus round
  // and is accepted all the same.
  EXPECT_TRUE(store.setUnsigned(o, slotOf(all, "f32"), UINT64_MAX));
  EXPECT_EQ(read<float>(o, "f32"), 18446744073709551616.0f);
  EXPECT_TRUE(store.setFloat(o, slotOf(all, "f32"), 0.1));
  EXPECT_EQ(read<float>(o, "f32"), 0.1f);
  // The largest finite float is about 3.4e38. Infinity passes in the next write, as float has an
  // infinity of its own.
  EXPECT_FALSE(store.setFloat(o, slotOf(all, "f32"), 1e300)) << "no float holds it";
  EXPECT_TRUE(store.setFloat(o, slotOf(all, "f32"), INFINITY));
  EXPECT_TRUE(store.setFloat(o, slotOf(all, "f64"), NAN));
  EXPECT_TRUE(std::isnan(read<double>(o, "f64")));
}

TEST_F(Objects, TextsInEachWidth) {
  zpiHandle<zzObj> o = store.createObject(node);
  zk::Slot name = slotOf(node, "name");    // 8 characters, NUL included
  zk::Slot wide = slotOf(node, "wide");    // 4
  zk::Slot wider = slotOf(node, "wider");  // 4
  // Seven characters and the NUL fill all 8 places; the next text would need 9.
  EXPECT_TRUE(store.setText(o, name, "seven77"));
  EXPECT_FALSE(store.setText(o, name, "eight888"));
  EXPECT_STREQ(static_cast<const char*>(bytesOf(o, "name")), "seven77");
  EXPECT_TRUE(store.setText(o, name, "ab"));
  // Three bytes are compared, so the NUL right after the new text is checked as well.
  EXPECT_EQ(std::memcmp(bytesOf(o, "name"), "ab", 3), 0) << "no rest of the old text";

  // U+00E9 and U+1F600 (a surrogate pair in 16 bits), each with its NUL.
  EXPECT_TRUE(store.setText(o, wide, "\xC3\xA9\xF0\x9F\x98\x80"));
  // One unit for the first character, two for the second and one for the NUL make 4 units of 2
  // bytes, the whole slot. The next text, abcd, would need 5.
  EXPECT_EQ(std::memcmp(bytesOf(o, "wide"), u"\u00E9\U0001F600", 8), 0);
  EXPECT_FALSE(store.setText(o, wide, "abcd"));
  EXPECT_TRUE(store.setText(o, wider, "\xC3\xA9\xF0\x9F\x98\x80z"));
  // In 32 bits the second character takes a single unit, which leaves room for z: 3 units and the
  // NUL, 16 bytes.
  EXPECT_EQ(std::memcmp(bytesOf(o, "wider"), U"\u00E9\U0001F600z", 16), 0);
  EXPECT_FALSE(store.setText(o, wider, "abcd"));

  const char* const invalid[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
  // Text comes in as UTF-8 and must be well formed before it is converted; none of these is.
  for (const char* text : invalid) EXPECT_FALSE(store.setText(o, wide, text)) << text;
  // The explicit length carries the NUL in, where a plain literal would end at a. Three characters
  // would fit, so it is the NUL inside that is refused.
  EXPECT_FALSE(store.setText(o, name, std::string_view("a\0b", 3))) << "the text would end early";
  EXPECT_FALSE(store.setText(o, slotOf(node, "value"), "1")) << "not a text";
  // codes counts as a text, but its units are int32 numbers and not characters, so it is filled
  // with setBytes.
  EXPECT_FALSE(store.setText(o, slotOf(node, "codes"), "1")) << "no characters";
  EXPECT_FALSE(store.setInteger(o, name, 1));
}

TEST_F(Objects, BytesKeepTextsTerminated) {
  zpiHandle<zzObj> o = store.createObject(node);
  zk::Slot codes = slotOf(node, "codes");  // 3 int32 characters
  const int32_t two[] = {7, -1};
  // Two units take 8 of the 12 bytes and leave the third place for the terminator.
  EXPECT_TRUE(store.setBytes(o, codes, two, sizeof two));
  const int32_t full[] = {7, -1, 5};
  EXPECT_FALSE(store.setBytes(o, codes, full, sizeof full)) << "no room for the end";
  const int32_t ended[] = {7, 8, 0};
  // All three places may be filled when the last unit is itself the 0 that ends the text.
  EXPECT_TRUE(store.setBytes(o, codes, ended, sizeof ended));
  EXPECT_FALSE(store.setBytes(o, codes, ended, 5)) << "not whole characters";
  EXPECT_TRUE(store.setBytes(o, codes, nullptr, 0)) << "the empty text";
  EXPECT_EQ(read<int32_t>(o, "codes"), 0);

  zk::Slot value = slotOf(node, "value");
  int32_t v = 11;
  // A plain number takes exactly its own width, so 2 of its 4 bytes are refused.
  EXPECT_FALSE(store.setBytes(o, value, &v, 2));
  EXPECT_TRUE(store.setBytes(o, value, &v, sizeof v));
  EXPECT_EQ(read<int32_t>(o, "value"), 11);
  EXPECT_FALSE(store.setBytes(o, slotOf(node, "next"), &v, sizeof v)) << "ids are the store's";
}

TEST_F(Objects, ReferencesNameLiveObjectsOfTheirClass) {
  zpiHandle<zzObj> a = store.createObject(node);
  zpiHandle<zzObj> b = store.createObject(node);
  zpiHandle<zzObj> p = store.createObject(point);
  zk::Slot next = slotOf(node, "next");
  EXPECT_FALSE(store.setReference(a, next, p));
  EXPECT_FALSE(store.setReference(a, slotOf(node, "value"), b));
  EXPECT_TRUE(store.setReference(a, next, a)) << "an object may refer to itself";
  store.removeObject(b);
  // The target is checked at the time of writing, so a removed object cannot be referred to any
  // more, while a reference set earlier may outlive its target.
  EXPECT_FALSE(store.setReference(a, next, b));
  EXPECT_TRUE(store.setReference(a, slotOf(node, "origin"), p));
}

TEST_F(Objects, WritesNeedALiveObjectOfTheSlotsClass) {
  zpiHandle<zzObj> a = store.createObject(node);
  zpiHandle<zzObj> p = store.createObject(point);
  zk::Slot value = slotOf(node, "value");
  // A slot describes a place in Node's layout and means nothing in an object of Point, so the two
  // are checked against each other.
  EXPECT_FALSE(store.setInteger(p, value, 1));
  EXPECT_FALSE(store.setInteger(zpiHandle<zzObj>(), value, 1));
  zk::Slot forged = value;
  // A slot is a plain struct that callers can change, so its fields are checked too. A column of
  // 1048576, and then a prefix of as much, would lead far outside the object's row.
  forged.column = 1u << 20;
  EXPECT_FALSE(store.setInteger(a, forged, 1));
  forged = value;
  forged.prefix = 1u << 20;
  EXPECT_FALSE(store.setInteger(a, forged, 1));
  store.removeObject(a);
  EXPECT_FALSE(store.setInteger(a, value, 1));
  EXPECT_FALSE(store.setText(a, slotOf(node, "name"), "x"));
  store.clearValue(a, value);  // nothing to do, nothing breaks
}

TEST_F(Objects, ClearingForgetsOneValue) {
  zpiHandle<zzObj> a = store.createObject(node);
  zk::Slot first = slotOf(node, "list[0]");
  zk::Slot second = slotOf(node, "list[1]");
  ASSERT_TRUE(store.setInteger(a, first, 4));
  ASSERT_TRUE(store.setInteger(a, second, 5));
  // Each array element has its own mark of presence, so the neighbour keeps its 5 and the cleared
  // element can be written again.
  store.clearValue(a, first);
  EXPECT_EQ(bytesOf(a, "list[0]"), nullptr);
  EXPECT_EQ(read<int16_t>(a, "list[1]"), 5);
  ASSERT_TRUE(store.setInteger(a, first, 6));
  EXPECT_EQ(read<int16_t>(a, "list[0]"), 6);
}

TEST_F(Objects, ManyObjectsStayWhereTheyWere) {
  zk::Slot value = slotOf(node, "value");
  zk::Slot next = slotOf(node, "next");
  std::vector<zpiHandle<zzObj>> made;
  for (int i = 0; i < 20000; ++i) {
    made.push_back(store.createObject(node));
    ASSERT_TRUE(store.setInteger(made.back(), value, i));
    if (i > 0) {
      // Each object refers to the one made just before it; the first refers to none.
      ASSERT_TRUE(store.setReference(made.back(), next, made[made.size() - 2]));
    }
  }
  for (int i : {0, 1, 4095, 4096, 19999}) EXPECT_EQ(read<int32_t>(made[i], "value"), i);
  // Two hops back from object 19999 end at 19997, whose value is its own number.
  EXPECT_EQ(read<int32_t>(made[19999], "next->next->value"), 19997);
}

// Objects lie in chunks that grow and are followed by new ones; values,
// texts of every width and tombstones written early must survive every move.
TEST_F(Objects, ValuesSurviveTheChunksGrowingAndFilling) {
  uint32_t notes = store.defineClass("Notes", {{"n", ztiInt64},
                                               {"narrow", ztiChar, zk::anyTextLength},
                                               {"wide", ztiChar16, zk::anyTextLength},
                                               {"wider", ztiChar32, zk::anyTextLength}});
  zk::Slot n = slotOf(notes, "n");
  zk::Slot narrow = slotOf(notes, "narrow");
  zk::Slot wide = slotOf(notes, "wide");
  zk::Slot wider = slotOf(notes, "wider");
  // Length (0 to 36) and letter follow from i alone, so the same text can be made again for the
  // check: 100 gives 26 times w, and 37 gives the empty text.
  auto textOf = [](int i) { return std::string(static_cast<size_t>(i % 37), 'a' + i % 26); };
  std::vector<zpiHandle<zzObj>> made;
  for (int i = 0; i < 9000; ++i) {
    made.push_back(store.createObject(notes));
    ASSERT_TRUE(store.setInteger(made.back(), n, i));
    ASSERT_TRUE(store.setText(made.back(), narrow, textOf(i)));
    // Only every third object gets this text, so that absence has to survive the moves as well.
    if (i % 3 == 0) {
      ASSERT_TRUE(store.setText(made.back(), wide, textOf(i)));
    }
    ASSERT_TRUE(store.setText(made.back(), wider, "\xF0\x9F\x98\x80" + textOf(i)));
    // Removes an object well behind the newest while filling goes on: number 3 at 7, 503 at 1007
    // and so on to 4003 at 8007, nine in all.
    if (i % 1000 == 7) store.removeObject(made[static_cast<size_t>(i / 2)]);
  }
  for (int i = 0; i < 9000; ++i) {
    zpiHandle<zzObj> o = made[static_cast<size_t>(i)];
    // Asked before the type is looked at, so removed objects must keep their ordinals too, and the
    // later ones do not move up.
    EXPECT_EQ(store.ordinalOf(o), static_cast<uint64_t>(i));
    if (store.typeOf(o) == 0) {
      EXPECT_TRUE(store.objectAt(notes, static_cast<uint64_t>(i)).isEmpty()) << i;
      continue;
    }
    EXPECT_EQ(store.objectAt(notes, static_cast<uint64_t>(i)), o);
    ASSERT_EQ(read<int64_t>(o, "n"), i);
    EXPECT_EQ(static_cast<const char*>(bytesOf(o, "narrow")), textOf(i)) << i;
    const void* w = bytesOf(o, "wide");
    // An empty text is not an absent one: 111 is a multiple of both 3 and 37, so its text is empty
    // and still needs a pointer.
    EXPECT_EQ(w == nullptr, i % 3 != 0) << i;
    if (w != nullptr) {
      const std::string narrowText = textOf(i);
      std::u16string expected(narrowText.begin(), narrowText.end());
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(w)), expected) << i;
    }
    std::u32string widest = U"\U0001F600";
    for (char c : textOf(i)) widest.push_back(static_cast<char32_t>(c));
    EXPECT_EQ(std::u32string(static_cast<const char32_t*>(bytesOf(o, "wider"))), widest) << i;
  }
  EXPECT_EQ(store.objectCount(notes), 9000u - 9u);
  EXPECT_TRUE(store.objectAt(notes, 9000).isEmpty());
}

// A text costs its own length: one long note among many short names does not
// make every object as wide as the note.
TEST_F(Objects, TextsCostTheirOwnLength) {
  uint32_t notes =
      store.defineClass("Notes", {{"id", ztiInt64}, {"note", ztiChar, zk::anyTextLength}});
  zk::Slot id = slotOf(notes, "id");
  zk::Slot note = slotOf(notes, "note");
  const std::string longNote(100000, 'x');
  for (int i = 0; i < 10000; ++i) {
    zpiHandle<zzObj> o = store.createObject(notes);
    ASSERT_TRUE(store.setInteger(o, id, i));
    // The long note comes in the middle, so short names are stored both before and after it.
    ASSERT_TRUE(store.setText(o, note, i == 5000 ? longNote : "name" + std::to_string(i)));
  }
  // 10,000 objects of 8 + 4 bytes of cells and about 9 characters each, and
  // the note: under 400 KB, where a column as wide as the note needs 1 GB.
  EXPECT_LT(store.storageBytes(notes), 400u * 1000u);
  // The note must not have been cut short to save room. Nothing was removed, so ordinal 5000 is
  // still the object that got it.
  EXPECT_EQ(std::strlen(static_cast<const char*>(bytesOf(store.objectAt(notes, 5000), "note"))),
            longNote.size());
}

// Defining and resolving a class is linear in its attributes: a hundred
// thousand members define, resolve and take values in a moment.
TEST_F(Objects, ClassesWithManyAttributes) {
  std::vector<zk::Attribute> attributes;
  for (int i = 0; i < 100000; ++i)
    attributes.push_back(
        {"m" + std::to_string(i), i % 2 ? ztiInt32 : ztiChar, i % 2 ? 0u : zk::anyTextLength});
  uint32_t wide = store.defineClass("Wide", attributes);
  ASSERT_NE(wide, 0u);
  zpiHandle<zzObj> o = store.createObject(wide);
  for (int i = 0; i < 100000; ++i) {
    // Every slot is looked up by name, so a lookup that walked the attributes would make this loop
    // quadratic.
    zk::Slot slot = slotOf(wide, attributes[static_cast<size_t>(i)].name.c_str());
    ASSERT_TRUE(i % 2 ? store.setInteger(o, slot, i) : store.setText(o, slot, "t"));
  }
  EXPECT_EQ(read<int32_t>(o, "m99999"), 99999);
  // The second m0 stands 100,000 places after the first, so comparing neighbours would not find
  // it.
  attributes.push_back(attributes.front());
  EXPECT_EQ(store.defineClass("Twice", attributes), 0u) << "a name declared twice";
}

// Copies of objects into another class (an append of loaded records): each
// value as it was, absent ones absent, in the order given, and a pair of
// slots that cannot copy as they are refused before anything is made.
TEST_F(Objects, CopiesIntoAnotherClassKeepEveryValue) {
  // name has 4 places here against 8 in Node. The slots still pair up, and each text must then fit
  // by its own length.
  const uint32_t copy = store.defineClass(
      "Copy", {{"value", ztiInt32}, {"name", ztiChar, 4}, {"wider", ztiChar32, zk::anyTextLength}});
  std::vector<zpiHandle<zzObj>> originals;
  for (int i = 0; i < 5000; ++i) {
    zpiHandle<zzObj> o = store.createObject(node);
    if (i % 3 != 0) {
      ASSERT_TRUE(store.setInteger(o, slotOf(node, "value"), i));
    }
    // At most three digits, which with the NUL just fill the 4 places in the copy.
    ASSERT_TRUE(store.setText(o, slotOf(node, "name"), std::to_string(i % 1000)));
    ASSERT_TRUE(store.setText(o, slotOf(node, "wider"), i % 2 ? "\xC3\xA9" : ""));
    originals.push_back(o);
  }
  // Makes the given order differ from the order of creation: copy 0 must come from the object made
  // last.
  std::reverse(originals.begin(), originals.end());
  auto pair = [&](const char* from, const char* to) {
    return zk::Store::SlotCopy{slotOf(node, from), slotOf(copy, to)};
  };
  ASSERT_TRUE(
      store.appendCopies(node, originals, copy,
                         {pair("value", "value"), pair("name", "name"), pair("wider", "wider")}));
  ASSERT_EQ(store.objectCount(copy), originals.size());
  for (size_t c = 0; c < originals.size(); ++c) {
    const zpiHandle<zzObj> made = store.objectAt(copy, c), original = originals[c];
    const void* value = bytesOf(original, "value");
    // Presence is compared before the value, because read turns an absent value into 0.
    ASSERT_EQ(bytesOf(made, "value") == nullptr, value == nullptr) << c;
    if (value != nullptr) {
      ASSERT_EQ(read<int32_t>(made, "value"), read<int32_t>(original, "value"));
    }
    ASSERT_STREQ(static_cast<const char*>(bytesOf(made, "name")),
                 static_cast<const char*>(bytesOf(original, "name")));
    ASSERT_EQ(std::u32string(static_cast<const char32_t*>(bytesOf(made, "wider"))),
              std::u32string(static_cast<const char32_t*>(bytesOf(original, "wider"))));
  }

  const std::vector<zpiHandle<zzObj>> one = {originals.front()};
  EXPECT_FALSE(store.appendCopies(node, one, copy, {pair("shared", "value")})) << "another width";
  EXPECT_FALSE(store.appendCopies(node, one, copy, {pair("value", "name")}))
      << "a number to a text";
  EXPECT_FALSE(store.appendCopies(node, one, copy, {pair("wide", "wider")})) << "another width";
  EXPECT_EQ(store.objectCount(copy), originals.size()) << "refused before anything is made";
  zpiHandle<zzObj> longName = store.createObject(node);
  // Five characters and the NUL fit Node's 8 places but not the copy's 4. The same pair of slots
  // was accepted above, so the refusal comes from this text.
  ASSERT_TRUE(store.setText(longName, slotOf(node, "name"), "12345"));
  EXPECT_FALSE(store.appendCopies(node, {longName}, copy, {pair("name", "name")}))
      << "a text longer than the slot holds";
}

}  // namespace

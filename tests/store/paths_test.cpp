// Class definitions, attribute paths resolved against them, and following a
// resolved path in objects.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "storetest.h"
#include "zkernel/limits.h"

using namespace storetest;

namespace {

// Checks how a path and a class become a query, and what that query then finds in objects.
// Constructing a ztiQuery resolves the path once and reports through reference parameters, which
// this struct gathers; the query can then be followed from many objects. Three things are kept
// apart: a path that does not resolve, one that resolves but cannot be followed from a given
// object, and one that leads to an attribute without a value. Type numbers start over after a
// reset, so a query must also be tied to the definitions it was made from, and several tests hold
// it to that.
struct Resolution {
  // 1 or 0. The start values of all four fields are those that a failed resolution is expected to
  // show.
  int success = 0;
  ztiBaseType type = ztiNone;
  bool stringFlag = false;
  // Set when the leaf lies behind an arrow; a path that ends at the reference itself crosses
  // nothing.
  bool crossesReference = false;
};

Resolution resolveOnce(uint32_t type, const char* path) {
  Resolution r;
  // The query ends with the function; what its constructor wrote into r is all that is kept.
  ztiQuery query(type, path, r.type, r.stringFlag, r.crossesReference, r.success);
  return r;
}

using Definitions = StoreTest;

TEST_F(Definitions, InvalidDefinitionsAreRefused) {
  struct Case {
    const char* why;
    std::string name;
    // The braces below give name, type, text length, number of elements and the number of the
    // embedded or referenced class, in that order.
    std::vector<zk::Attribute> attributes;
    uint32_t base;
  };
  // A is used again and again because a refused definition must not take the name either.
  const Case cases[] = {
      {"duplicate class", "Point", {{"x", ztiInt32}}, 0},
      {"bad class name", "1st", {{"x", ztiInt32}}, 0},
      {"empty class name", "", {{"x", ztiInt32}}, 0},
      {"duplicate member", "A", {{"x", ztiInt32}, {"x", ztiInt8}}, 0},
      {"bad member name", "A", {{"a.b", ztiInt32}}, 0},
      {"empty member name", "A", {{"", ztiInt32}}, 0},
      {"unknown embedded class", "A", {{"e", ztiEmbedded, 0, 0, 99}}, 0},
      {"embedded without class", "A", {{"e", ztiEmbedded}}, 0},
      {"reference without class", "A", {{"r", ztiReference}}, 0},
      {"unknown base", "A", {{"x", ztiInt32}}, 99},
      {"no storage type", "A", {{"x", ztiNone}}, 0},
      {"reserved type", "A", {{"x", ztiReserved12}}, 0},
      {"type past the table", "A", {{"x", static_cast<ztiBaseType>(20)}}, 0},
      {"floating text", "A", {{"x", ztiFloat64, 4}}, 0},
      {"huge array", "A", {{"x", ztiInt64, 0, 0xFFFFFFFFu}}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store.defineClass(c.name, c.attributes, c.base), 0u) << c.why;
  // The fixture's classes hold the numbers 1 to 3, so 4 is the next one and must still be free.
  EXPECT_FALSE(store.hasClass(4));
  EXPECT_EQ(store.defineClass("A", {{"x", ztiInt32}}), 4u) << "failures use up no type number";
}

TEST_F(Definitions, ClassesAreFoundByNumberAndName) {
  EXPECT_EQ(store.classNamed("Node"), node);
  EXPECT_EQ(store.classNamed("Nobody"), 0u);
  EXPECT_EQ(store.className(point), "Point");
  EXPECT_EQ(store.className(77), "");
  EXPECT_TRUE(store.hasClass(base));
  EXPECT_FALSE(store.hasClass(0));
  // A reference may name a class defined later, or the class itself.
  uint32_t forward = store.defineClass("Forward", {{"later", ztiReference, 0, 0, 6}});
  // Forward took 4 and refers to 6, so this class, at 5, does not complete it in spite of its
  // name.
  EXPECT_EQ(store.defineClass("Later", {{"v", ztiInt8}}), 5u);
  EXPECT_EQ(resolveOnce(forward, "later->v").success, 0) << "type 6 is still undefined";
  EXPECT_EQ(store.defineClass("ns::Later", {{"v", ztiInt8}}), 6u);
  // Forward was not touched in between: the target of a reference is looked up when a path
  // resolves. An embedded class, by contrast, has to exist when it is named.
  EXPECT_EQ(resolveOnce(forward, "later->v").success, 1);
}

using Paths = StoreTest;

TEST_F(Paths, LeafPathsResolveWithTheirTypeAndFlags) {
  struct Case {
    const char* path;
    ztiBaseType type;
    bool stringFlag;
    bool crossesReference;
  };
  // A text is told by its declared length and not by a character type, so codes is flagged
  // although it holds int32. A qualified name picks one class's member and may also stand after a
  // dot or an arrow.
  const Case cases[] = {
      {"value", ztiInt32, false, false},
      {"shared", ztiInt64, false, false},  // the class's own member hides the base's
      {"Base::shared", ztiInt16, false, false},
      {"Node::shared", ztiInt64, false, false},
      {"id", ztiUInt32, false, false},
      {"Base::id", ztiUInt32, false, false},
      {"name", ztiChar, true, false},
      {"wide", ztiChar16, true, false},
      {"wider", ztiChar32, true, false},
      {"codes", ztiInt32, true, false},
      {"pos.x", ztiInt32, false, false},
      {"corners[2].y", ztiInt32, false, false},
      {"corners[0].Point::x", ztiInt32, false, false},
      {"list[3]", ztiInt16, false, false},
      {"next", ztiReference, false, false},
      {"next->value", ztiInt32, false, true},
      {"next->Base::shared", ztiInt16, false, true},
      {"next->next->corners[1].x", ztiInt32, false, true},
      {"origin->y", ztiInt32, false, true},
      {"flag", ztiBool, false, false},
  };
  for (const Case& c : cases) {
    Resolution r = resolveOnce(node, c.path);
    EXPECT_EQ(r.success, 1) << c.path;
    EXPECT_EQ(r.type, c.type) << c.path;
    EXPECT_EQ(r.stringFlag, c.stringFlag) << c.path;
    EXPECT_EQ(r.crossesReference, c.crossesReference) << c.path;
  }
  // Seen from Base, the plain name means the int16 member that Node's own int64 one hides.
  EXPECT_EQ(resolveOnce(base, "shared").type, ztiInt16);
}

TEST_F(Paths, PathsThatDoNotResolve) {
  // The reasons vary: no such member, a step that does not suit the type (a dot after next, an
  // arrow after pos), a bad index, or an end that is no leaf, such as pos. corners has 3 elements
  // and list has 4, so corners[3].x and list[4] are just outside. 99999999999 is more than 32 bits
  // hold.
  const char* const paths[] = {
      "",           "missing",  "value.x",       "value->x",     "value[0]",  "pos",
      "corners[1]", "corners",  "corners.x",     "corners[3].x", "list",      "list[4]",
      "list[-1]",   "list[]",   "list[x]",       "list[1",       "list[1]]",  "list[99999999999]",
      "pos->x",     "pos.z",    "next.value",    "next->",       "next->pos", "next->missing",
      ".value",     "value.",   "pos..x",        "value-x",      "va lue",    "::value",
      "Base::",     "Point::x", "Nobody::value", "Base::value",  "name[1]",   "origin->x->y",
  };
  for (const char* path : paths) {
    Resolution r = resolveOnce(node, path);
    EXPECT_EQ(r.success, 0) << path;
    // A failure must not leave half an answer: next->missing gets past the arrow before it fails,
    // and still no type or flag may be reported.
    EXPECT_EQ(r.type, ztiNone) << path;
    EXPECT_FALSE(r.stringFlag || r.crossesReference) << path;
  }
  EXPECT_EQ(resolveOnce(99, "value").success, 0);
  EXPECT_EQ(resolveOnce(0, "value").success, 0);
  EXPECT_EQ(resolveOnce(node, nullptr).success, 0);
}

TEST_F(Paths, SlotsExistForLeavesInsideTheObjectOnly) {
  EXPECT_TRUE(store.slot(node, "corners[2].y").has_value());
  EXPECT_TRUE(store.slot(node, "next").has_value());
  // A slot is a place within one object, and this value lies in another. To write it, take the
  // slot of value and the handle of the object that next leads to.
  EXPECT_FALSE(store.slot(node, "next->value").has_value());
  EXPECT_FALSE(store.slot(node, "pos").has_value());
  zk::Slot name = slotOf(node, "name");
  EXPECT_EQ(name.stringLength, 8u);
  // stringLength counts units and size counts bytes: 8 units of one byte here, while the 4 units
  // of wider take 16 bytes.
  EXPECT_EQ(name.size, 8u);
  zk::Slot wide = slotOf(node, "wider");
  EXPECT_EQ(wide.size, 16u);
  zk::Slot next = slotOf(node, "next");
  EXPECT_TRUE(next.isReference);
  EXPECT_EQ(next.targetType, node);
}

// Every leaf slot has a column of its own, and columns do not overlap in a row.
TEST_F(Paths, LeafSlotsDoNotOverlap) {
  const char* const paths[] = {"id",           "Base::shared", "shared",       "value",
                               "name",         "wide",         "wider",        "codes",
                               "pos.x",        "pos.y",        "corners[0].x", "corners[0].y",
                               "corners[1].x", "corners[2].y", "list[0]",      "list[3]",
                               "next",         "origin",       "flag"};
  std::vector<zk::Slot> slots;
  for (const char* path : paths) slots.push_back(slotOf(node, path));
  for (size_t i = 0; i < slots.size(); ++i) {
    // Starting after i compares each pair once and no slot with itself.
    for (size_t k = i + 1; k < slots.size(); ++k) {
      // A slot covers prefix up to but not including prefix + width, so 0 to 8 and 8 to 12 touch
      // without overlapping. One of the two must end before the other begins.
      bool apart = slots[i].prefix + slots[i].width <= slots[k].prefix ||
                   slots[k].prefix + slots[k].width <= slots[i].prefix;
      EXPECT_TRUE(apart) << paths[i] << " and " << paths[k];
      EXPECT_NE(slots[i].column, slots[k].column) << paths[i] << " and " << paths[k];
    }
  }
}

// Following resolved paths in objects.
class Following : public StoreTest {
 protected:
  // valuePointer of path in object, or "unresolved".
  struct Followed {
    // 1 when the object and every reference on the way could be followed, even if the attribute at
    // the end has no value.
    int result = 0;
    zpiHandle<zzObj> holder;
    const void* value = nullptr;
  };
  // The path is resolved against Node whatever object is passed, so a handle of another class can
  // be used to see the following fail.
  Followed follow(const char* path, zpiHandle<zzObj> object) {
    Resolution r;
    ztiQuery query(node, path, r.type, r.stringFlag, r.crossesReference, r.success);
    EXPECT_EQ(r.success, 1) << path;
    Followed f;
    f.holder = zpiHandle<zzObj>(reinterpret_cast<zzObj*>(&f));  // overwritten by resolve
    // A marker that is not null, so a null found afterwards was written by resolve. It is not read
    // through.
    f.value = &f;
    f.result = query.resolve(object, zzModeRead, f.holder, f.value);
    return f;
  }
  // bytes must not be null; the callers check that first.
  int32_t readInt32(const void* bytes) {
    int32_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  // One query per path of node, each resolved (checked).
  template <size_t N>
  std::vector<std::unique_ptr<ztiQuery>> queriesOf(const char* const (&paths)[N]) {
    // Held by pointer, so each query is built in place and keeps its address while the vector
    // grows.
    std::vector<std::unique_ptr<ztiQuery>> queries;
    for (const char* path : paths) {
      Resolution r;
      queries.push_back(std::make_unique<ztiQuery>(node, path, r.type, r.stringFlag,
                                                   r.crossesReference, r.success));
      EXPECT_EQ(r.success, 1) << path;
    }
    return queries;
  }
};

TEST_F(Following, ValuesLieInTheObjectAndAbsentOnesReadAsNull) {
  zpiHandle<zzObj> a = store.createObject(node);
  ASSERT_TRUE(store.setInteger(a, slotOf(node, "corners[1].x"), -7));
  ASSERT_TRUE(store.setInteger(a, slotOf(node, "value"), 42));

  Followed value = follow("value", a);
  EXPECT_EQ(value.result, 1);
  EXPECT_EQ(value.holder, a);
  ASSERT_NE(value.value, nullptr);
  EXPECT_EQ(readInt32(value.value), 42);

  Followed corner = follow("corners[1].x", a);
  ASSERT_NE(corner.value, nullptr);
  EXPECT_EQ(readInt32(corner.value), -7);
  // Neighbouring elements and members keep their own "no value".
  for (const char* path : {"corners[0].x", "corners[2].x", "corners[1].y", "pos.x", "list[0]"}) {
    Followed absent = follow(path, a);
    EXPECT_EQ(absent.result, 1) << path;
    EXPECT_EQ(absent.holder, a) << path;
    EXPECT_EQ(absent.value, nullptr) << path;
  }
}

TEST_F(Following, ReferencesLeadToTheHolder) {
  zpiHandle<zzObj> first = store.createObject(node);
  zpiHandle<zzObj> second = store.createObject(node);
  zpiHandle<zzObj> third = store.createObject(node);
  zpiHandle<zzObj> origin = store.createObject(point);
  zk::Slot next = slotOf(node, "next");
  // Of the three nodes in the chain only the last gets the value, so the holder shows how far the
  // path was followed.
  ASSERT_TRUE(store.setReference(first, next, second));
  ASSERT_TRUE(store.setReference(second, next, third));
  ASSERT_TRUE(store.setInteger(third, slotOf(node, "Base::shared"), 9));
  ASSERT_TRUE(store.setReference(first, slotOf(node, "origin"), origin));
  ASSERT_TRUE(store.setInteger(origin, slotOf(point, "y"), 5));

  Followed far = follow("next->next->Base::shared", first);
  EXPECT_EQ(far.result, 1);
  EXPECT_EQ(far.holder, third);
  ASSERT_NE(far.value, nullptr);
  // Base::shared is an int16, so readInt32 would take two bytes too many.
  int16_t shared;
  std::memcpy(&shared, far.value, sizeof shared);
  EXPECT_EQ(shared, 9);

  Followed y = follow("origin->y", first);
  EXPECT_EQ(y.holder, origin);
  ASSERT_NE(y.value, nullptr);
  EXPECT_EQ(readInt32(y.value), 5);

  Followed absent = follow("next->value", first);
  EXPECT_EQ(absent.result, 1);
  // The holder is the object where the path ended, not the one it began at, even when there is no
  // value to show.
  EXPECT_EQ(absent.holder, second);
  EXPECT_EQ(absent.value, nullptr);
}

TEST_F(Following, PathsThatCannotBeFollowed) {
  zpiHandle<zzObj> a = store.createObject(node);
  zpiHandle<zzObj> b = store.createObject(node);
  zpiHandle<zzObj> gone = store.createObject(node);
  zpiHandle<zzObj> nulled = store.createObject(node);
  zpiHandle<zzObj> p = store.createObject(point);
  zk::Slot next = slotOf(node, "next");
  // Set while gone is still alive, as the store refuses a removed target.
  ASSERT_TRUE(store.setReference(a, next, gone));
  store.removeObject(gone);
  // A null written on purpose counts as a value of next; b is left without any.
  ASSERT_TRUE(store.setReference(nulled, next, zpiHandle<zzObj>()));
  ASSERT_TRUE(store.setInteger(a, slotOf(node, "value"), 1));

  struct Case {
    const char* why;
    const char* path;
    zpiHandle<zzObj> object;
  };
  // Every path here resolves; what fails is the object or a reference on the way. The last one
  // already stops at the first arrow, since nulled leads nowhere.
  const Case cases[] = {
      {"empty handle", "value", zpiHandle<zzObj>()},
      {"object of another class", "value", p},
      {"removed object", "value", gone},
      {"removed target", "next->value", a},
      {"reference without value", "next->value", b},
      {"null reference", "next->value", nulled},
      {"unset reference deeper", "next->next->value", nulled},
  };
  for (const Case& c : cases) {
    Followed f = follow(c.path, c.object);
    EXPECT_EQ(f.result, 0) << c.why;
    // follow put markers into holder and value, so resolve has to clear both when it fails.
    EXPECT_TRUE(f.holder.isEmpty()) << c.why;
    EXPECT_EQ(f.value, nullptr) << c.why;
  }
  // The reference itself is a value: present (null) or absent.
  EXPECT_NE(follow("next", nulled).value, nullptr);
  EXPECT_EQ(follow("next", b).value, nullptr);
}

TEST_F(Following, ResolversFromBeforeAResetFailOnNewObjects) {
  Resolution r;
  ztiQuery old(node, "value", r.type, r.stringFlag, r.crossesReference, r.success);
  ASSERT_EQ(r.success, 1);
  SetUp();  // the same classes again, under the same type numbers
  zpiHandle<zzObj> fresh = store.createObject(node);
  ASSERT_TRUE(store.setInteger(fresh, slotOf(node, "value"), 3));
  zpiHandle<zzObj> holder;
  const void* value = nullptr;
  // The type number matches and the value is there, so comparing numbers alone would let the old
  // query through.
  EXPECT_EQ(old.resolve(fresh, zzModeRead, holder, value), 0);
  EXPECT_EQ(follow("value", fresh).result, 1);
}

// Paths without a reference read straight from the object's chunk, with what
// the read needs settled when the path resolved: a query made before the
// objects must still find them after the chunks grew, moved and multiplied,
// and read() must answer as resolve() does, for every kind of object.
TEST_F(Following, ReadAnswersAsResolveForQueriesMadeBeforeTheObjects) {
  const char* paths[] = {"value", "name", "wide", "corners[2].y", "flag", "next->value"};
  std::vector<std::unique_ptr<ztiQuery>> queries = queriesOf(paths);
  // queriesOf returns a value and so can only use EXPECT; a path that failed there stops the test
  // here.
  ASSERT_FALSE(HasFailure());
  // An empty handle and an object of another class come first, so node i stands at i + 2.
  std::vector<zpiHandle<zzObj>> objects = {zpiHandle<zzObj>(), store.createObject(point)};
  const zk::Slot value = slotOf(node, "value");
  const zk::Slot name = slotOf(node, "name");
  const zk::Slot next = slotOf(node, "next");
  for (int i = 0; i < 10000; ++i) {
    zpiHandle<zzObj> made = store.createObject(node);
    if (i % 3 != 0) {
      ASSERT_TRUE(store.setInteger(made, value, i));
    }
    if (i % 5 == 0) {
      ASSERT_TRUE(store.setText(made, name, std::to_string(i)));
    }
    if (i > 0) {
      // back() is still the previous node, as made is appended further down. For node 0 it is
      // Point's object, which next would refuse.
      ASSERT_TRUE(store.setReference(made, next, objects.back()));
    }
    objects.push_back(made);
  }
  // Removes the entries 7, 1008, 2009 and so on to 9016, ten nodes; the next of the node after
  // each then leads to a removed object.
  for (size_t i = 7; i < objects.size(); i += 1001) store.removeObject(objects[i]);
  for (size_t q = 0; q < queries.size(); ++q) {
    int values = 0;
    for (size_t k = 0; k < objects.size(); ++k) {
      zpiHandle<zzObj> object = objects[k];
      zpiHandle<zzObj> holder;
      // Starts as something other than null, so that a null has to come from resolve.
      const void* resolved = &holder;
      const int followed = queries[q]->resolve(object, zzModeRead, holder, resolved);
      const ztiValueRead read = queries[q]->read(object);
      // followed tells a path that failed from an absent value; the pointer is null in both cases.
      ASSERT_EQ(read.followed, followed) << paths[q] << " " << k;
      ASSERT_EQ(read.value, resolved) << paths[q] << " " << k;
      if (resolved == nullptr) continue;
      ++values;
      if (q == 0) {
        EXPECT_EQ(readInt32(resolved), static_cast<int32_t>(k - 2));
      }
    }
    if (q == 0) {
      // Of the numbers 0 to 9999, 6666 are not divisible by 3. The ten removed nodes are 5, 1006,
      // 2007 and so on to 9014; three of them are divisible and had no value anyway, which leaves
      // 6666 - 7 = 6659.
      EXPECT_EQ(values, 6659);  // two-thirds of the nodes, less the removed ones
    }
  }
}

// A reader that keeps its place between reads answers exactly as one that
// does not, whatever happens in between: objects in any order and of any
// class, appends that grow the first chunk and add chunks, texts that move a
// block, removals, a class emptied and filled again.  Each step changes the
// store and then reads every object through the kept places, in an order
// that changes from step to step.
TEST_F(Following, AKeptPlaceAnswersAsAReadWithoutOneAcrossChanges) {
  const char* paths[] = {"value", "name", "wide", "flag", "next->value"};
  std::vector<std::unique_ptr<ztiQuery>> queries = queriesOf(paths);
  ASSERT_FALSE(HasFailure());
  // One place per query, carried through all the steps and not cleared when the store changes.
  std::vector<ztiReadPlace> places(queries.size());
  const zk::Slot value = slotOf(node, "value");
  const zk::Slot name = slotOf(node, "name");
  const zk::Slot wide = slotOf(node, "wide");
  const zk::Slot next = slotOf(node, "next");
  std::vector<zpiHandle<zzObj>> objects = {zpiHandle<zzObj>(), store.createObject(point)};
  // A fixed seed makes every run take the same steps, so a failure can be repeated.
  uint64_t seed = 7;
  auto random = [&seed](uint64_t below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat early, so the result comes from the high ones. below
    // must not be 0.
    return (seed >> 33) % below;
  };
  auto readAll = [&](const char* step) {
    // Forward, backward and strided: each a different succession of chunks.
    const size_t n = objects.size();
    // From 1 to n. It may share a factor with n and then miss some objects, but the first two
    // passes have read them all.
    const size_t stride = 1 + random(n);
    for (size_t q = 0; q < queries.size(); ++q)
      for (size_t k = 0; k < 3 * n; ++k) {
        // With n = 5 and stride 2, k from 0 to 4 reads 0 to 4, k from 5 to 9 reads 4 down to 0,
        // and k from 10 to 14 reads 0, 2, 4, 1, 3.
        const size_t at = k < n ? k : (k < 2 * n ? 2 * n - 1 - k : (k * stride) % n);
        const ztiValueRead kept = queries[q]->read(objects[at], places[q]);
        const ztiValueRead plain = queries[q]->read(objects[at]);
        ASSERT_EQ(kept.followed, plain.followed) << step << " " << paths[q] << " " << at;
        ASSERT_EQ(kept.value, plain.value) << step << " " << paths[q] << " " << at;
      }
  };
  auto make = [&](int count) {
    for (int i = 0; i < count; ++i) {
      zpiHandle<zzObj> made = store.createObject(node);
      if (random(3) != 0) {
        ASSERT_TRUE(store.setInteger(made, value, static_cast<int64_t>(random(1000))));
      }
      // The first two entries are not nodes, so the first node gets no reference and each later
      // one refers to some node made before it.
      if (objects.size() > 2) {
        ASSERT_TRUE(store.setReference(made, next, objects[2 + random(objects.size() - 2)]));
      }
      objects.push_back(made);
    }
  };
  make(3);
  readAll("a few objects");
  make(300);  // the first chunk grows
  readAll("the first chunk grown");
  // Twice 1 << kChunkRowsShift nodes, enough to run on past the first chunk.
  make(2 << zk::kChunkRowsShift);
  readAll("more chunks");
  for (int i = 0; i < 200; ++i) {
    // Long texts, so that chunks' text areas grow and their blocks move.
    zpiHandle<zzObj> object = objects[2 + random(objects.size() - 2)];
    // 1 to 7 characters, which fit the 8 places of name with their NUL. An object may be picked
    // again and its text replaced by one of another length.
    ASSERT_TRUE(store.setText(object, name, std::string(1 + random(7), 'a' + i % 26)));
    ASSERT_TRUE(store.setText(object, wide, "xyz"));
  }
  readAll("texts written");
  // Picks may repeat, and removing an object twice changes nothing, so up to 100 go.
  for (int i = 0; i < 100; ++i) store.removeObject(objects[2 + random(objects.size() - 2)]);
  readAll("objects removed");
  ASSERT_TRUE(store.removeAllObjects(node));
  // The handles in objects still name the removed nodes, so a kept place must not go on answering
  // from what it found before.
  readAll("the class emptied");
  // Keeps the empty handle and Point's object. The dead nodes must go before make runs, since it
  // would pick them as targets and setReference would refuse them.
  objects.resize(2);
  make(50);
  readAll("filled again");
}

TEST_F(Following, ReadersRunInParallelWithClassDefinitions) {
  zpiHandle<zzObj> a = store.createObject(node);
  ASSERT_TRUE(store.setInteger(a, slotOf(node, "list[2]"), 12));
  Resolution r;
  // All threads share this one query; resolve gives its results to variables that each caller
  // owns.
  ztiQuery query(node, "list[2]", r.type, r.stringFlag, r.crossesReference, r.success);
  std::vector<std::thread> readers;
  // Sized before the threads start and not resized later, so each thread counts in its own element
  // without a lock.
  std::vector<int> found(4, 0);
  for (size_t t = 0; t < found.size(); ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        zpiHandle<zzObj> object = a, holder;
        const void* value = nullptr;
        // Looks classes up while the main thread adds new ones. The path is only resolved, not
        // followed, as a has no next.
        Resolution fresh = resolveOnce(node, "next->list[1]");
        if (query.resolve(object, zzModeRead, holder, value) == 1 && value && fresh.success)
          ++found[t];
      }
    });
  for (int i = 0; i < 200; ++i)
    store.defineClass("Extra" + std::to_string(i), {{"v", ztiInt32}, {"p", ztiEmbedded, 0, 0, 1}});
  // The threads must end before the counts are read and before the query they use goes out of
  // scope.
  for (std::thread& reader : readers) reader.join();
  for (int count : found) EXPECT_EQ(count, 2000);
  // The fixture's 3 classes and these 200 make 203.
  EXPECT_EQ(store.classNamed("Extra199"), 203u);
}

TEST(PathDump, DescribesClassStepsTypeAndColumn) {
  zk::Store& store = zk::Store::instance();
  // This test has no fixture, so it resets the store itself; numbering then starts at 1, with Leaf
  // as 1 and Root as 2.
  store.reset();
  uint32_t leaf = store.defineClass("Leaf", {{"pad", ztiInt8}, {"count", ztiUInt16}});
  uint32_t root = store.defineClass(
      "Root",
      {{"flag", ztiBool}, {"inner", ztiEmbedded, 0, 2, leaf}, {"to", ztiReference, 0, 0, leaf}});
  Resolution r;
  // Columns follow the declaration, with embedded elements spread out: flag is 0, inner[0] has 1
  // and 2, inner[1] has 3 and 4, and to is 5. count is the second column of Leaf, hence 3 + 1 = 4.
  ztiQuery resolved(root, "inner[1].count", r.type, r.stringFlag, r.crossesReference, r.success);
  EXPECT_EQ(stdoutOf([&] { resolved.dump(); }),
            "          path \"inner[1].count\" in class Root (type 2)\n"
            "          step inner[1]: embedded Leaf (type 1) from column 3\n"
            "          leaf count: base type 5 (uint16), column 4, 2 bytes\n");
  // Behind the arrow, columns are counted in the other class, so pad is column 0 although the
  // reference to it is in column 5.
  ztiQuery hop(root, "to->pad", r.type, r.stringFlag, r.crossesReference, r.success);
  EXPECT_EQ(stdoutOf([&] { hop.dump(); }),
            "          path \"to->pad\" in class Root (type 2)\n"
            "          step to: reference in column 5, followed to Leaf (type 1)\n"
            "          leaf pad: base type 2 (int8), column 0, 1 bytes\n");
  // inner has 2 elements, so 2 is the first index outside. The dump then gives the reason in place
  // of the steps.
  ztiQuery bad(root, "inner[2].count", r.type, r.stringFlag, r.crossesReference, r.success);
  EXPECT_EQ(stdoutOf([&] { bad.dump(); }),
            "          path \"inner[2].count\" does not resolve: index 2 out of bounds for "
            "inner[2]\n");
  store.reset();
}

// A path resolved before a reset must not read the next store's objects
// through the old layout, though a new class takes its type number, and
// its layout's columns are gone.
TEST(PathsAcrossReset, OldPathsFindNothingInNewClasses) {
  zk::Store& store = zk::Store::instance();
  store.reset();
  // The first class after a reset gets number 1, so next refers to First itself.
  uint32_t first = store.defineClass("First", {{"x", ztiInt32}, {"next", ztiReference, 0, 0, 1}});
  zpiHandle<zzObj> before = store.createObject(first);
  ASSERT_TRUE(store.setReference(before, *store.slot(first, "next"), before));
  Resolution r;
  ztiQuery plain(first, "x", r.type, r.stringFlag, r.crossesReference, r.success);
  ztiQuery hop(first, "next->x", r.type, r.stringFlag, r.crossesReference, r.success);
  ASSERT_EQ(r.success, 1);
  store.reset();

  // Column 0 is now a text where First had x, and column 1 is an int64 where First had its
  // reference.
  uint32_t second = store.defineClass("Second", {{"name", ztiChar, 8}, {"x", ztiInt64}});
  ASSERT_EQ(second, first);
  zpiHandle<zzObj> after = store.createObject(second);
  // The value is there to be found, so a null below does not come from its absence. The old hop
  // must not take this 7 for a reference either.
  ASSERT_TRUE(store.setInteger(after, *store.slot(second, "x"), 7));
  zpiHandle<zzObj> holder;
  const void* value = nullptr;
  for (ztiQuery* old : {&plain, &hop}) {
    EXPECT_EQ(old->resolve(after, zzModeRead, holder, value), 0);
    EXPECT_EQ(value, nullptr);
    ztiColumnRun run;
    // A run of one object must be refused just as resolve refuses the single object.
    EXPECT_FALSE(old->columnRun(&after, 1, run));
  }
  store.reset();
}

TEST(StoreColumns, AClassPastTheStoresColumnsIsRefused) {
  zk::Store& store = zk::Store::instance();
  store.reset();
  const auto limit = static_cast<uint32_t>(zk::kMaxStoreColumns);
  // Each element of an array takes a column of its own, so this is one column too many.
  EXPECT_EQ(store.defineClass("Flat", {{"bits", ztiBool, 0, limit + 1}}), 0u);
  // An embedded class repeats its target's columns.
  uint32_t wide = store.defineClass("Wide", {{"bits", ztiBool, 0, 1000}});
  ASSERT_NE(wide, 0u);
  // limit / 1000 rounds down, so one part more brings the sum of columns above limit although only
  // one attribute is declared. The 4 parts of the next class make 4000 columns, which are
  // accepted.
  EXPECT_EQ(store.defineClass("Many", {{"parts", ztiEmbedded, 0, limit / 1000 + 1, wide}}), 0u);
  EXPECT_NE(store.defineClass("Some", {{"parts", ztiEmbedded, 0, 4, wide}}), 0u);
  store.reset();
}

}  // namespace

// The appender writes new objects as the per-value writers do, without
// finding the object's row for every value.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "storetest.h"

using namespace storetest;

namespace {

// The characters of a NUL-terminated text of unit-byte characters.
std::string charactersOf(const void* text, size_t unit) {
  // The end is a whole zero unit, not a zero byte: in 16 bits the letter a already has one zero
  // byte. The terminator is not returned.
  const auto* bytes = static_cast<const char*>(text);
  size_t size = 0;
  while (std::string(bytes + size, unit) != std::string(unit, '\0')) size += unit;
  return std::string(bytes, size);
}

class Appender : public StoreTest {
 protected:
  // The two classes under comparison differ only in name. The attribute small cannot hold 40000,
  // nor count -1, and code has room for three characters and a NUL.
  uint32_t defineNotes(const std::string& name) {
    return store.defineClass(name, {{"n", ztiInt64},
                                    {"small", ztiInt16},
                                    {"count", ztiUInt32},
                                    {"score", ztiFloat64},
                                    {"code", ztiChar, 4},
                                    {"narrow", ztiChar, zk::anyTextLength},
                                    {"wide", ztiChar16, zk::anyTextLength},
                                    {"wider", ztiChar32, zk::anyTextLength}});
  }
  // A path's position here is the place number the first test writes and reads by: 3 is the
  // floating value, 6 and 7 have 2- and 4-byte characters. Reordering means changing those numbers
  // too.
  static constexpr const char* paths[] = {"n",    "small",  "count", "score",
                                          "code", "narrow", "wide",  "wider"};
};

// The same values, refusals included, through both: every object of the two
// classes reads the same, across chunks that grow, fill and follow each
// other while long texts move their blocks.
TEST_F(Appender, WritesWhatTheWritersWrite) {
  const uint32_t byValue = defineNotes("ByValue"), appended = defineNotes("Appended");
  std::vector<zk::Slot> slotsA, slotsB;
  for (const char* path : paths) {
    slotsA.push_back(slotOf(byValue, path));
    slotsB.push_back(slotOf(appended, path));
  }
  // Lengths go from 0 to 299 and start over: texts 0 and 300 are empty, text 27 is 27 times the
  // letter b.
  auto text = [](int i) { return std::string(static_cast<size_t>(i % 300), 'a' + i % 26); };
  // One record's writes, through either form; the answers must agree.
  using Writer = std::function<bool(size_t, int64_t, double, const std::string*)>;
  // Some writes are left out, so that unset values are compared too: small when i is a multiple of
  // 5, wide unless i is a multiple of 3. The result holds one answer per write made, in order,
  // with refused ones as false.
  auto writeRecord = [&](int i, const Writer& write) {
    std::vector<bool> answers;
    answers.push_back(write(0, i, 0, nullptr));
    if (i % 5 != 0) answers.push_back(write(1, i % 7 == 0 ? 40000 : -i % 1000, 0, nullptr));
    answers.push_back(write(2, i % 11 == 0 ? -1 : i, 0, nullptr));
    answers.push_back(write(3, 0, i * 0.5, nullptr));
    const std::string code = std::to_string(i % 10000);  // 4 digits do not fit with the NUL
    answers.push_back(write(4, 0, 0, &code));
    // Given as UTF-8. The first character of wide is two bytes and one 16-bit unit; that of wider
    // is four bytes and would need two 16-bit units, so it goes to the 32-bit attribute.
    const std::string narrow = text(i), wide = "\xC3\xA9" + text(i + 1), wider = "\xF0\x9F\x98\x80";
    answers.push_back(write(5, 0, 0, &narrow));
    if (i % 3 == 0) answers.push_back(write(6, 0, 0, &wide));
    answers.push_back(write(7, 0, 0, i % 13 == 0 ? &wider : &narrow));
    return answers;
  };
  // The target is either an Appender or a ByHandle. Characters choose setText; without them the
  // place alone tells floating from integer.
  auto write = [](auto& target, const zk::Slot& slot, size_t place, int64_t number, double floating,
                  const std::string* characters) {
    if (characters != nullptr) return target.setText(slot, *characters);
    return place == 3 ? target.setFloat(slot, floating) : target.setInteger(slot, number);
  };
  // Binds a handle to the store's writers, giving them the Appender's call shape so that one
  // write() serves both.
  struct ByHandle {
    zk::Store& store;
    zpiHandle<zzObj> object;
    bool setText(const zk::Slot& s, const std::string& t) { return store.setText(object, s, t); }
    bool setFloat(const zk::Slot& s, double v) { return store.setFloat(object, s, v); }
    bool setInteger(const zk::Slot& s, int64_t v) { return store.setInteger(object, s, v); }
  };
  std::vector<zpiHandle<zzObj>> made;
  {
    // The appender goes out of scope before the store is read back. Until then objects of the
    // other class are created and written through the store in between its calls.
    zk::Store::Appender appender(store, appended);
    for (int i = 0; i < 9000; ++i) {
      ByHandle byHandle{store, store.createObject(byValue)};
      std::vector<bool> expected = writeRecord(i, [&](size_t p, int64_t n, double f, auto t) {
        return write(byHandle, slotsA[p], p, n, f, t);
      });
      made.push_back(appender.append());
      ASSERT_FALSE(made.back().isEmpty());
      std::vector<bool> answers = writeRecord(i, [&](size_t p, int64_t n, double f, auto t) {
        return write(appender, slotsB[p], p, n, f, t);
      });
      ASSERT_EQ(answers, expected) << i;
    }
  }
  ASSERT_EQ(store.objectCount(appended), 9000u);
  for (uint64_t i = 0; i < 9000; ++i) {
    const zpiHandle<zzObj> a = store.objectAt(byValue, i), b = store.objectAt(appended, i);
    ASSERT_EQ(b, made[i]);
    for (size_t p = 0; p < std::size(paths); ++p) {
      const void* x = store.valueOf(a, slotsA[p]);
      const void* y = store.valueOf(b, slotsB[p]);
      ASSERT_EQ(x == nullptr, y == nullptr) << i << " " << paths[p];
      if (x == nullptr) continue;
      // Numbers must match byte for byte; a text only up to its NUL, as what lies behind it in the
      // slot is no part of the value.
      if (slotsA[p].stringLength == 0) {
        EXPECT_EQ(std::memcmp(x, y, slotsA[p].width), 0) << i << " " << paths[p];
      } else {
        const size_t unit = p == 6 ? 2 : p == 7 ? 4 : 1;
        EXPECT_EQ(charactersOf(x, unit), charactersOf(y, unit)) << i << " " << paths[p];
      }
    }
  }
}

// Objects made first and written by runs of whole chunks, each on a thread
// of its own, read as objects appended one by one; a full chunk gives back
// the text room it does not use, and a removed object is not written
// (append() gives an empty handle for it and moves on).
TEST_F(Appender, ObjectsMadeFirstAreWrittenChunkByChunkOnThreads) {
  const uint32_t oneByOne = defineNotes("OneByOne"), madeFirst = defineNotes("MadeFirst");
  const uint32_t rows = store.chunkRows(madeFirst);
  ASSERT_GT(rows, 0u);
  // Three full chunks and 100 rows of a fourth, one run for each thread. The four runs reach every
  // object only if a chunk has at least 100 rows.
  const size_t count = 3 * rows + 100;
  const zk::Slot n = slotOf(madeFirst, "n"), narrow = slotOf(madeFirst, "narrow");
  auto text = [](uint64_t i) { return std::string(i % 300, 'a' + i % 26); };
  {
    zk::Store::Appender appender(store, oneByOne);
    for (uint64_t i = 0; i < count; ++i) {
      ASSERT_FALSE(appender.append().isEmpty());
      ASSERT_TRUE(appender.setInteger(slotOf(oneByOne, "n"), static_cast<int64_t>(i)));
      ASSERT_TRUE(appender.setText(slotOf(oneByOne, "narrow"), text(i)));
    }
  }
  std::vector<zpiHandle<zzObj>> made;
  ASSERT_TRUE(store.appendObjects(madeFirst, count, made));
  ASSERT_EQ(made.size(), count);
  // Done before the threads start, so that run 0 meets the gap at its sixth object.
  store.removeObject(made[5]);
  std::vector<std::thread> threads;
  // One counter for each run, written by its thread alone; the assertion waits for the join.
  std::vector<int> refusals(4, 0);
  for (uint64_t run = 0; run < 4; ++run)
    threads.emplace_back([&, run] {
      // The third argument is the row to start from. A multiple of rows begins a chunk, so no two
      // threads write into the same one.
      zk::Store::Appender appender(store, madeFirst, run * rows);
      for (uint64_t i = run * rows; i < std::min<uint64_t>(count, (run + 1) * rows); ++i) {
        if (i == 5) {
          if (!appender.append().isEmpty()) ++refusals[run];  // removed, not written
          continue;
        }
        if (appender.append() != made[i] || !appender.setInteger(n, static_cast<int64_t>(i)) ||
            !appender.setText(narrow, text(i)))
          ++refusals[run];
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refusals, std::vector<int>(4, 0));
  for (uint64_t i = 0; i < count; ++i) {
    if (i == 5) continue;
    const zpiHandle<zzObj> a = store.objectAt(oneByOne, i), b = made[i];
    ASSERT_EQ(*static_cast<const int64_t*>(store.valueOf(b, n)), static_cast<int64_t>(i));
    ASSERT_STREQ(static_cast<const char*>(store.valueOf(b, narrow)),
                 static_cast<const char*>(store.valueOf(a, slotOf(oneByOne, "narrow"))));
  }
  // The removed object's text is five letters and a NUL, so six bytes less.
  EXPECT_EQ(store.storageBytes(madeFirst), store.storageBytes(oneByOne) - (text(5).size() + 1))
      << "the same room for the same objects, but the removed one's text";

  // With a starting row the appender walks objects already made; at count there is none left, and
  // it makes no new one.
  zk::Store::Appender past(store, madeFirst, count);
  EXPECT_TRUE(past.append().isEmpty()) << "no object made there";
}

// How many objects are coming is a hint for the room made at once: any
// number may follow, the values read as without it, the chunks' counts of
// values say which columns are complete, and full chunks take the room they
// would have taken anyway.
TEST_F(Appender, AHintOfTheObjectsToComeChangesNoAnswer) {
  struct Case {
    size_t hint, objects;
  };
  // In turn: no hint, one too low, an exact one, and two far too high.
  const Case cases[] = {{0, 9000}, {100, 9000}, {9000, 9000}, {20000, 300}, {300, 5}};
  // Text 4500 has 50000 characters among texts of under 40, so room judged by the earlier ones
  // falls short; only the loads of 9000 reach it.
  auto text = [](size_t i) {
    return i == 4500 ? std::string(50000, 'z') : std::string(i % 40, 'a');
  };
  auto load = [&](const std::string& name, const Case& c) {
    const uint32_t cls =
        store.defineClass(name, {{"n", ztiInt64}, {"t", ztiChar, zk::anyTextLength}});
    zk::Store::Appender appender(store, cls);
    appender.expect(c.hint);
    for (size_t i = 0; i < c.objects; ++i) {
      EXPECT_FALSE(appender.append().isEmpty());
      EXPECT_TRUE(appender.setInteger(slotOf(cls, "n"), static_cast<int64_t>(i)));
      // Objects 3, 10, 17 and so on get no text, which leaves the column incomplete even in the
      // load of five.
      if (i % 7 != 3) {
        EXPECT_TRUE(appender.setText(slotOf(cls, "t"), text(i)));
      }
    }
    return cls;
  };
  for (const Case& c : cases) {
    const std::string name = "Hint" + std::to_string(c.hint) + "_" + std::to_string(c.objects);
    const uint32_t hinted = load(name, c), plain = load(name + "Plain", Case{0, c.objects});
    ASSERT_EQ(store.objectCount(hinted), c.objects) << name;
    for (size_t i = 0; i < c.objects; ++i) {
      const zpiHandle<zzObj> o = store.objectAt(hinted, i);
      ASSERT_EQ(*static_cast<const int64_t*>(store.valueOf(o, slotOf(hinted, "n"))),
                static_cast<int64_t>(i))
          << name;
      const void* t = store.valueOf(o, slotOf(hinted, "t"));
      // An empty text, as for object 0, is a value and not null; only one never written is null.
      ASSERT_EQ(t != nullptr, i % 7 != 3) << name << " " << i;
      if (t != nullptr) {
        ASSERT_EQ(static_cast<const char*>(t), text(i)) << name << " " << i;
      }
    }
    for (const auto& [path, complete] : {std::pair{"n", true}, std::pair{"t", false}}) {
      ztiBaseType type{};
      bool isString = false, isReference = false;
      int ok = 0;
      ztiQuery query(hinted, path, type, isString, isReference, ok);
      ztiColumnRun run;
      const size_t count = std::min<size_t>(c.objects, store.chunkRows(hinted));
      ASSERT_TRUE(query.columnRun(store.objectAt(hinted, 0), count, run)) << name;
      EXPECT_EQ(run.complete, complete) << name << " " << path;
    }
    // A hint above the real count may leave room unused, so 20000 for 300 and 300 for 5 are not
    // compared.
    if (c.hint <= c.objects) {
      EXPECT_EQ(store.storageBytes(hinted), store.storageBytes(plain)) << name;
    }
  }
}

// What the writers refuse for a handle, the appender refuses for its
// object; after finish() the store's other calls see the objects made.
TEST_F(Appender, RefusesWhatTheWritersRefuse) {
  zk::Slot value = slotOf(node, "value");
  zk::Slot forgedColumn = value, forgedPrefix = value;
  // Each copy differs from the good slot in one number, now 1048576, so only that number can be
  // the reason for a refusal.
  forgedColumn.column = 1u << 20;
  forgedPrefix.prefix = 1u << 20;
  zk::Store::Appender appender(store, node);
  EXPECT_FALSE(appender.setInteger(value, 1)) << "no object appended yet";
  ASSERT_FALSE(appender.append().isEmpty());
  struct Case {
    const char* what;
    std::function<bool()> write;
  };
  // The lambdas run one after the other against the single object appended so far. The text with a
  // NUL is built with its length, 3, since the bare literal would end at the NUL.
  const Case refused[] = {
      {"a slot of another class", [&] { return appender.setInteger(slotOf(point, "x"), 1); }},
      {"a forged column", [&] { return appender.setInteger(forgedColumn, 1); }},
      {"a forged prefix", [&] { return appender.setInteger(forgedPrefix, 1); }},
      {"out of the attribute's range", [&] { return appender.setInteger(value, 1LL << 40); }},
      {"a text longer than the slot",
       [&] { return appender.setText(slotOf(node, "name"), "123456789"); }},
      {"a text into a number", [&] { return appender.setText(value, "1"); }},
      {"a NUL inside a text",
       [&] { return appender.setText(slotOf(node, "name"), std::string("a\0b", 3)); }},
      {"invalid UTF-8 for a wide text",
       [&] { return appender.setText(slotOf(node, "wide"), "\xFF"); }},
  };
  for (const Case& c : refused) EXPECT_FALSE(c.write()) << c.what;
  EXPECT_EQ(store.valueOf(store.objectAt(node, 0), value), nullptr) << "refusals change nothing";
  ASSERT_TRUE(appender.setInteger(value, 7));
  ASSERT_TRUE(appender.setText(slotOf(node, "name"), "seven"));
  const zpiHandle<zzObj> second = appender.append();
  appender.finish();
  store.removeObject(second);
  // Two were appended and one removed: the count is 1 and position 0 is still the first object.
  EXPECT_EQ(store.objectCount(node), 1u);
  EXPECT_EQ(*static_cast<const int32_t*>(store.valueOf(store.objectAt(node, 0), value)), 7);

  // No class is expected to have the number 999; the appender can be made all the same, and
  // append() gives the empty handle.
  zk::Store::Appender unknown(store, 999);
  EXPECT_TRUE(unknown.append().isEmpty());
}

}  // namespace

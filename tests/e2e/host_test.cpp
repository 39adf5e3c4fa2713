// A host linked only with the kernel loads libzqr at run time, as the kernel
// loads its query plug-in, and runs predicates over the objects of its store:
// through the kernel's query path, with and without indexes, and through the
// qualifier interface itself.  A plain C++ predicate beside each text says
// which objects must qualify.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zkernel/components.h"
#include "zkernel/errors.h"
#include "zkernel/plugin.h"
#include "zkernel/query.h"
#include "zkernel/store.h"

namespace {

using CreatePlugin = zpiQueryPlugin* (*)();
using ExtensionPointName = const char* (*)();

// The comparison with a log line is exact, so the space at the end counts.
constexpr const char* installationText = "Set zqrPlugin as the query library ";

// Counts over whatever the kernel log holds at the moment, so a caller that wants only new lines
// clears the reports first.
int installationLogLines() {
  int lines = 0;
  for (const zk::LogLine& line : zk::logLines())
    if (line.component == "zqrSetup" && line.text == installationText) ++lines;
  return lines;
}

// The library, loaded once for the whole program (it is never unloaded: the
// kernel keeps its plug-in), with what the kernel saw around the load.
struct Library {
  // When loading fails only the error, the plug-in seen before and the count before are filled in;
  // the rest keep these defaults, which is why tests check the handle or an entry point before
  // using them.
  void* handle = nullptr;
  CreatePlugin createPlugin = nullptr;
  ExtensionPointName extensionPointName = nullptr;
  zpiQueryPlugin* installedBefore = nullptr;
  int installationsBefore = 0;
  int installationsAfter = 0;
  int logLinesAfter = 0;
  std::string error;
};

// The local static makes the first caller do the load and hands every later caller the same
// result. The before and after values therefore describe that one load, whichever test happens to
// run first.
const Library& library() {
  static const Library loaded = [] {
    Library l;
    zk::clearReports();
    // Read before dlopen, because the library's static initialisers run inside that call and the
    // plug-in is already installed when it returns.
    l.installedBefore = zk::installedQueryPlugin();
    l.installationsBefore = zk::queryPluginInstallations();
    // RTLD_NOW resolves the library's function references at once, so one the kernel lacks fails
    // here with a message and not in the middle of a query. RTLD_LOCAL keeps its symbols out of
    // the global scope, so they are looked up through the handle.
    l.handle = dlopen(ZQR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
      // Copied into a string at once, since a later dl call may overwrite or clear the message.
      l.error = dlerror();
      return l;
    }
    l.installationsAfter = zk::queryPluginInstallations();
    l.logLinesAfter = installationLogLines();
    l.createPlugin = reinterpret_cast<CreatePlugin>(dlsym(l.handle, "createPlugin"));
    l.extensionPointName =
        reinterpret_cast<ExtensionPointName>(dlsym(l.handle, "extensionPointName"));
    return l;
  }();
  return loaded;
}

TEST(Loading, InstallsTheStaticPluginWithOneLogLine) {
  const Library& l = library();
  ASSERT_NE(l.handle, nullptr) << l.error;
  EXPECT_EQ(l.installedBefore, nullptr);
  EXPECT_EQ(l.installationsAfter, l.installationsBefore + 1);
  EXPECT_EQ(l.logLinesAfter, 1);
  EXPECT_NE(zk::installedQueryPlugin(), nullptr);
  EXPECT_TRUE(zcmIsComponentRegistered(13));
}

TEST(Loading, EntryPointsAreFoundByTheirPlainNames) {
  const Library& l = library();
  ASSERT_NE(l.createPlugin, nullptr);
  ASSERT_NE(l.extensionPointName, nullptr);
  EXPECT_STREQ(l.extensionPointName(), "ObjectQualification");
  // This compares addresses, where the line before compares characters: both calls must return the
  // same pointer.
  EXPECT_EQ(l.extensionPointName(), l.extensionPointName());
  // Internals stay inside the library.
  EXPECT_EQ(dlsym(l.handle, "parseResult"), nullptr);
  EXPECT_EQ(dlsym(l.handle, "parserMutex"), nullptr);
}

TEST(Loading, EachCreatedPluginInstallsAndLogsOnceMore) {
  const Library& l = library();
  ASSERT_NE(l.createPlugin, nullptr);
  // Kept so that the plug-in from the load can be put back at the end, after the two made here
  // have each taken its place.
  zpiQueryPlugin* const original = zk::installedQueryPlugin();
  zk::clearReports();
  // The installation count is compared with its value here and not with a fixed number, as the
  // load has already added to it.
  const int before = zk::queryPluginInstallations();
  std::unique_ptr<zpiQueryPlugin> first(l.createPlugin());
  EXPECT_EQ(zk::installedQueryPlugin(), first.get());
  EXPECT_EQ(installationLogLines(), 1);
  std::unique_ptr<zpiQueryPlugin> second(l.createPlugin());
  EXPECT_EQ(zk::installedQueryPlugin(), second.get());
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(installationLogLines(), 2);
  EXPECT_EQ(zk::queryPluginInstallations(), before + 2);
  // Must come before the test returns, when both unique_ptrs destroy their plug-ins; the kernel
  // would otherwise be left with the second one installed and later tests would query through it.
  zpiSetQueryPlugin(original);
}

// The objects of the store, as the host wrote them.
struct Record {
  int32_t x;
  uint8_t u;
  int64_t big;
  double price;
  std::string name;
  int partner;  // index of the referenced record, -1 for none
};

struct Case {
  const char* text;
  // Gets all the records as well as its own, so that a predicate can follow the partner index to
  // another record.
  std::function<bool(const Record&, const std::vector<Record>&)> holds;
  bool indexServes;  // once every attribute is indexed
};

// The store's objects are made once for all tests of this fixture, and records[i] describes the
// object behind handles[i]. Indexes made by one test stay for the later ones, since the store is
// reset only around the whole suite.
class Queries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(library().handle, nullptr) << library().error;
    zk::Store& store = zk::Store::instance();
    store.reset();
    type = store.defineClass("Record", {{"x", ztiInt32},
                                        {"u", ztiUInt8},
                                        {"big", ztiInt64},
                                        {"price", ztiFloat64},
                                        {"name", ztiChar, 12},
                                        {"partner", ztiReference, 0, 0, 1}});
    ASSERT_EQ(type, 1u);
    const char* const words[] = {"alpha", "beta", "gamma", "delta", "apple", "apricot"};
    // The fields follow different cycles, so conditions on two of them select varied subsets. x
    // runs through -50 to 50: i = 0 gives -50 and i = 1 gives -13. u never repeats, as 13 and 256
    // share no factor and i stays below 256. big turns positive at i = 50, where it is 350. Prices
    // are multiples of 0.25, which a double holds exactly.
    for (int i = 0; i < 240; ++i) {
      Record r{(i * 37) % 101 - 50,
               static_cast<uint8_t>((i * 13) % 256),
               int64_t{i} * 1000000007 - 50000000000,
               (i % 17) * 0.25,
               words[i % 6] + std::to_string(i % 10),
               i % 3 == 0 && i > 0 ? i - 1 : -1};
      records.push_back(r);
      handles.push_back(store.createObject(type));
      zpiHandle<zzObj> o = handles.back();
      ASSERT_TRUE(store.setInteger(o, slot("x"), r.x));
      ASSERT_TRUE(store.setUnsigned(o, slot("u"), r.u));
      ASSERT_TRUE(store.setInteger(o, slot("big"), r.big));
      ASSERT_TRUE(store.setFloat(o, slot("price"), r.price));
      ASSERT_TRUE(store.setText(o, slot("name"), r.name));
      if (r.partner >= 0) {
        // A partner is the record just before (i = 3 refers to 2), so its handle already exists.
        ASSERT_TRUE(store.setReference(o, slot("partner"), handles[r.partner]));
      }
    }
  }
  static void TearDownTestSuite() {
    zk::Store::instance().reset();
    records.clear();
    handles.clear();
  }

  static zk::Slot slot(const char* path) {
    return zk::Store::instance().slot(type, path).value_or(zk::Slot{});
  }

  // Indices of the records that must qualify.
  static std::vector<size_t> expectedFor(const Case& c) {
    // Indices come out ascending, in creation order. Comparing this list with a query's therefore
    // checks the order of the answers as well as their set.
    std::vector<size_t> expected;
    for (size_t i = 0; i < records.size(); ++i)
      if (c.holds(records[i], records)) expected.push_back(i);
    return expected;
  }

  // An object that is not among the handles gives handles.size(), an index no expected list
  // contains, so a stray result fails the comparison.
  static std::vector<size_t> indicesOf(const std::vector<zpiHandle<zzObj>>& objects) {
    std::vector<size_t> indices;
    for (const zpiHandle<zzObj>& object : objects)
      indices.push_back(
          static_cast<size_t>(std::find(handles.begin(), handles.end(), object) - handles.begin()));
    return indices;
  }

  static std::vector<Case> cases();

  static uint32_t type;
  static std::vector<Record> records;
  static std::vector<zpiHandle<zzObj>> handles;
};

uint32_t Queries::type = 0;
std::vector<Record> Queries::records;
std::vector<zpiHandle<zzObj>> Queries::handles;

using Records = std::vector<Record>;

// No record is called apple3, because "apple" falls on even i and the digit 3 on odd i, so that
// case checks an empty answer. The cases marked false use an or, arithmetic, an inequality, a
// reference or a negated conjunction.
std::vector<Case> Queries::cases() {
  return {
      {"x == 7", [](const Record& r, const Records&) { return r.x == 7; }, true},
      {"x > 10 && x <= 30", [](const Record& r, const Records&) { return r.x > 10 && r.x <= 30; },
       true},
      {"u >= 200 && price < 2.0",
       [](const Record& r, const Records&) { return r.u >= 200 && r.price < 2.0; }, true},
      {"big > 0 && x < 0", [](const Record& r, const Records&) { return r.big > 0 && r.x < 0; },
       true},
      {"name == \"apple3\"", [](const Record& r, const Records&) { return r.name == "apple3"; },
       true},
      {"name =~ \"ap.*\"",
       [](const Record& r, const Records&) { return r.name.rfind("ap", 0) == 0; }, true},
      {"name =~ \"a.*3\" && u < 128",
       [](const Record& r, const Records&) {
         // The pattern is taken to cover the whole name, hence the test of both ends. Names end in
         // a digit and are never empty, so front and back exist.
         return r.name[0] == 'a' && r.name.back() == '3' && r.u < 128;
       },
       true},
      {"price > 2", [](const Record& r, const Records&) { return r.price > 2; }, true},
      // "!" reaches to the end of its parenthesis, so it needs its own here.
      {"(!(x >= -45)) && price > 1",
       [](const Record& r, const Records&) { return !(r.x >= -45) && r.price > 1; }, true},
      {"!(x >= -45) && price > 1",
       [](const Record& r, const Records&) { return !(r.x >= -45 && r.price > 1); }, false},
      {"x < -40 || u > 250", [](const Record& r, const Records&) { return r.x < -40 || r.u > 250; },
       false},
      {"x * 2 + 1 > 41", [](const Record& r, const Records&) { return r.x * 2 + 1 > 41; }, false},
      {"x != 0", [](const Record& r, const Records&) { return r.x != 0; }, false},
      {"partner->x > 0",
       [](const Record& r, const Records& all) { return r.partner >= 0 && all[r.partner].x > 0; },
       false},
  };
}

// The scan has to come first: it expects that no index is used and that every record is a
// candidate, which no longer holds once the indexes below exist.
TEST_F(Queries, KernelPathGivesTheSameAnswersWithAndWithoutIndexes) {
  std::vector<zk::QueryResult> scanned;
  for (const Case& c : cases()) {
    zk::QueryResult result = zk::runQuery(type, c.text);
    ASSERT_TRUE(result.accepted) << c.text;
    EXPECT_FALSE(result.indexUsed) << c.text;
    EXPECT_EQ(result.candidates, records.size()) << c.text;
    EXPECT_EQ(indicesOf(result.objects), expectedFor(c)) << c.text;
    EXPECT_EQ(result.qualified, result.objects.size()) << c.text;
    scanned.push_back(std::move(result));
  }

  zk::Store& store = zk::Store::instance();
  for (const char* path : {"x", "u", "big", "price", "name"})
    ASSERT_TRUE(store.createIndex(type, path)) << path;
  // Pairs each case with its scanned result; this works because cases() builds the same list in
  // the same order on each call.
  size_t i = 0;
  for (const Case& c : cases()) {
    const zk::QueryResult indexed = zk::runQuery(type, c.text);
    ASSERT_TRUE(indexed.accepted) << c.text;
    EXPECT_EQ(indexed.indexUsed, c.indexServes) << c.text;
    if (indexed.indexUsed) {
      // An index must narrow the search, not merely be reported as used.
      EXPECT_LT(indexed.candidates, records.size()) << c.text;
    }
    EXPECT_EQ(indicesOf(indexed.objects), indicesOf(scanned[i].objects)) << c.text;
    ++i;
  }
}

TEST_F(Queries, ObjectsThatCannotBeEvaluatedAreCounted) {
  const zk::QueryResult result = zk::runQuery(type, "partner->x > 0");
  // Only multiples of 3 above 0 have a partner, 79 of the 240 records, which leaves 161 that
  // cannot be evaluated.
  size_t withoutPartner = 0;
  for (const Record& r : records) withoutPartner += r.partner < 0 ? 1 : 0;
  EXPECT_EQ(result.evaluationFailures, withoutPartner);
  // A query without references reports none, so failures do not carry over from the query before.
  EXPECT_EQ(zk::runQuery(type, "x > 0").evaluationFailures, 0u);
}

TEST_F(Queries, PredicateThatDoesNotParseIsRefusedWithOneError) {
  zk::clearReports();
  const zk::QueryResult result = zk::runQuery(type, "x == == 1");
  EXPECT_FALSE(result.accepted);
  EXPECT_TRUE(result.objects.empty());
  const auto errors = zk::signalledErrors();
  // Fatal on a mismatch, because the next lines read errors[0].
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].number, 8010);
  EXPECT_EQ(errors[0].message, "Query Processor: syntax error (at character 4)");
}

TEST_F(Queries, QualifierInterfaceAnswersAsTheKernelPath) {
  zpiQueryPlugin* plugin = zk::installedQueryPlugin();
  ASSERT_NE(plugin, nullptr);
  for (const Case& c : cases()) {
    std::unique_ptr<zzVirtualObjectQualifier> qualifier(
        plugin->createObjectQualifier(type, c.text));
    // Both sides are character pointers, so this compares addresses: the qualifier must hand back
    // the very text it was given.
    EXPECT_EQ(qualifier->getPredicate(), c.text);
    qualifier->prepare();
    ASSERT_TRUE(qualifier->isPrepared()) << c.text;
    std::vector<zpiHandle<zzObj>> found;
    for (zpiHandle<zzObj>& object : handles) {
      int status = 0;
      // An object whose partner is missing counts as not found here, which agrees with the
      // expected list; the status itself is not examined.
      if (qualifier->qualifies(object, nullptr, nullptr, &status)) found.push_back(object);
    }
    EXPECT_EQ(indicesOf(found), expectedFor(c)) << c.text;
  }
}

TEST_F(Queries, WidePredicateAnswersAsItsUtf8Form) {
  zpiQueryPlugin* plugin = zk::installedQueryPlugin();
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(
      plugin->createObjectQualifier(type, u"name =~ \"ap.*\" && x > 0"));
  // Compares characters, since the narrow text cannot be the wide buffer that was passed in.
  EXPECT_STREQ(qualifier->getPredicate(), "name =~ \"ap.*\" && x > 0");
  qualifier->prepare();
  ASSERT_TRUE(qualifier->isPrepared());
  size_t found = 0;
  for (zpiHandle<zzObj>& object : handles) {
    int status = 0;
    // Uses the overload with one argument fewer than the test above.
    found += qualifier->qualifies(object, nullptr, &status) ? 1 : 0;
  }
  EXPECT_EQ(found, zk::runQuery(type, "name =~ \"ap.*\" && x > 0").qualified);
}

// The kernel may tear its components down and the library set up again.
TEST(Teardown, KernelTeardownUnregistersTheLibraryAndInitRegistersItAgain) {
  ASSERT_NE(library().handle, nullptr);
  using ProcessInit = void (*)();
  // The mangled form of zqrProcessInit taking no arguments, needed because dlsym knows nothing of
  // C++ names. It is called directly since opening a library that is already loaded would not run
  // its initialisers again.
  auto init = reinterpret_cast<ProcessInit>(dlsym(library().handle, "_Z14zqrProcessInitv"));
  ASSERT_NE(init, nullptr);
  zcmTeardownComponents();
  EXPECT_FALSE(zcmIsComponentRegistered(13));
  init();
  EXPECT_TRUE(zcmIsComponentRegistered(13));
  // The library's lock is back: predicates still parse.
  zk::Store::instance().reset();
  const uint32_t type = zk::Store::instance().defineClass("T", {{"a", ztiInt32}});
  EXPECT_TRUE(zk::runQuery(type, "a == 1").accepted);
  zk::Store::instance().reset();
}

}  // namespace

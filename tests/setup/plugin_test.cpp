// What the kernel sees of the library: the load-time set-up, the plug-ins and
// their installation, the qualifier factories and the unsupported operations.
#include "zkernel/plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "setuptest.h"
#include "zkernel/components.h"
#include "zkernel/errors.h"
#include "zkernel/query.h"

using namespace setuptest;

namespace {

// Drives the library's load, teardown and factory functions, then reads what the kernel recorded:
// log lines, assertion reports, signalled errors and the installed plug-in. Those records, the
// parser lock and the user operator set are shared by the whole process, so tests clear or restore
// what they change. The qualifier tests follow a predicate from its factory through prepare to
// qualifies and buildLookupKey, where status tells a false predicate (1) from one that was not
// evaluated (0).
constexpr int libraryComponent = 13;

int installationLogLines() {
  int lines = 0;
  for (const zk::LogLine& line : zk::logLines())
    if (line.component == "zqrSetup" && line.text == "Set zqrPlugin as the query library ") ++lines;
  return lines;
}

// Nothing here calls an init, so the checks see what loading made; they also rely on other tests
// putting the plug-in, lock and empty operator set back.
TEST(Load, LeavesTheStaticPluginInstalledWithItsSetUpInPlace) {
  EXPECT_NE(dynamic_cast<zqrPlugin*>(zk::installedQueryPlugin()), nullptr);
  ASSERT_NE(zzUserDefinedOperators, nullptr);
  EXPECT_EQ(zzUserDefinedOperators->size(), 0u);
  EXPECT_NE(parserMutex, nullptr);
  EXPECT_TRUE(zcmIsComponentRegistered(libraryComponent));
}

// Compares the address: a second lock would let one thread parse under the old one while another
// holds the new.
TEST(Load, ProcessInitAfterLoadConstructsNothing) {
  zosMutex* const before = parserMutex;
  zqrProcessInit();
  zqrProcessInit();
  EXPECT_EQ(parserMutex, before);
}

// Between a teardown and the next init there is no lock to serialise parses,
// so none is started: the query says why and holds no tree.
TEST(Load, TeardownDestroysTheLockAndALaterInitMakesItAgain) {
  zk::Store::instance().reset();
  const uint32_t type = zk::Store::instance().defineClass("T", {{"a", ztiInt32}});
  // The later comparison expects exactly one message, so earlier reports must go first.
  zk::clearReports();
  zcmTeardownComponents();
  EXPECT_EQ(parserMutex, nullptr);
  EXPECT_FALSE(zcmIsComponentRegistered(libraryComponent));
  zqrQueryForQR query;
  EXPECT_EQ(query.setup("a == 1", type, nullptr), 0);
  EXPECT_EQ(signalledMessages(),
            std::vector<std::string>{"Query Processor: parser not initialised"});
  EXPECT_EQ(parseResult, nullptr);
  // 7 is neither answer evaluate gives in these tests, so a 0 afterwards shows that it was
  // written.
  int status = 7;
  zpiHandle<zzObj> nothing;
  EXPECT_FALSE(query.evaluate(nothing, &status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(zk::runQuery(type, "a == 1").accepted);

  // Needed for more than the checks below: without it, later tests in this process would have no
  // lock and could not parse.
  zqrProcessInit();
  EXPECT_NE(parserMutex, nullptr);
  EXPECT_TRUE(zcmIsComponentRegistered(libraryComponent));
  EXPECT_TRUE(parserMutexIsFree());
  // The query refused above is used again, which shows that a refusal does not spoil the object.
  EXPECT_EQ(query.setup("a == 1", type, nullptr), 1);
  EXPECT_TRUE(zk::runQuery(type, "a == 1").accepted);
  zk::Store::instance().reset();
  zk::clearReports();
}

TEST(Plugins, EachCreatedPluginInstallsItselfAndLogsOnce) {
  zk::clearReports();
  const int installations = zk::queryPluginInstallations();
  // Locals are destroyed in reverse order, so this one outlives both plug-ins declared after it.
  const RestoresInstalledPlugin restore;
  std::unique_ptr<zpiQueryPlugin> first(createPlugin());
  EXPECT_EQ(zk::installedQueryPlugin(), first.get());
  std::unique_ptr<zpiQueryPlugin> second(createPlugin());
  EXPECT_EQ(zk::installedQueryPlugin(), second.get());
  EXPECT_NE(first.get(), second.get());
  // Counted relative to the start because loading has already installed a plug-in.
  EXPECT_EQ(zk::queryPluginInstallations(), installations + 2);
  EXPECT_EQ(installationLogLines(), 2);
}

TEST(Plugins, ExtensionPointNameIsOneConstantText) {
  EXPECT_STREQ(extensionPointName(), "ObjectQualification");
  // Compares the two pointers, not the characters: repeated calls must answer the same address.
  EXPECT_EQ(extensionPointName(), extensionPointName());
}

class Factories : public ::testing::Test {
 protected:
  // Fixture members are constructed before SetUp runs, so anything reported while the plug-in
  // installs itself is cleared before the test body.
  void SetUp() override { zk::clearReports(); }
  void TearDown() override { zk::clearReports(); }

  // Whether the only assertion report names the frame's file at line.
  static void expectOneAssertion(int line) {
    const auto reports = zk::assertionReports();
    // A failed ASSERT returns from this helper only; it keeps reports[0] from being read when the
    // list is empty, while the calling test goes on.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].file, "..\\qr\\zqrSetup");
    EXPECT_EQ(reports[0].line, line);
    EXPECT_EQ(reports[0].expression, "false");
  }

  // Must stay declared before plugin: members are destroyed in reverse order, so this one goes
  // last.
  const RestoresInstalledPlugin restore;
  zqrPlugin plugin;  // installs itself
};

TEST_F(Factories, EightBitQualifierKeepsTheCallersText) {
  const char* text = "x == 1";
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier(7, text));
  EXPECT_EQ(qualifier->getTypeNumber(), 7u);
  // Both sides are const char*, so this compares addresses: the qualifier holds the caller's
  // pointer, and the text has to outlive it.
  EXPECT_EQ(qualifier->getPredicate(), text);
  EXPECT_EQ(qualifier->getWidePredicate(), nullptr);
  EXPECT_FALSE(qualifier->isPrepared());
  EXPECT_EQ(qualifier->getLookupKey(), nullptr);
  EXPECT_TRUE(zk::assertionReports().empty());
}

TEST_F(Factories, SixteenBitQualifierAnswersUtf8FromItsOwnCopy) {
  const char16_t* text = u"name == \"gr\u00fc\u00dfe \U0001F600\"";
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier(3, text));
  EXPECT_EQ(qualifier->getTypeNumber(), 3u);
  EXPECT_EQ(qualifier->getWidePredicate(), text);
  // In UTF-8, U+00FC becomes c3 bc, U+00DF becomes c3 9f and U+1F600, a surrogate pair in the wide
  // text, becomes f0 9f 98 80. The literal is split after \x9f because the following e would
  // otherwise be read as another hex digit.
  EXPECT_STREQ(qualifier->getPredicate(),
               "name == \"gr\xc3\xbc\xc3\x9f"
               "e \xf0\x9f\x98\x80\"");
  EXPECT_FALSE(qualifier->isPrepared());
}

// The assertion is reported without stopping the call, so the caller still gets a qualifier, with
// type number 0 and no text.
TEST_F(Factories, WithoutArgumentsReportsLine190) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier());
  ASSERT_NE(qualifier, nullptr);
  EXPECT_EQ(qualifier->getTypeNumber(), 0u);
  EXPECT_EQ(qualifier->getPredicate(), nullptr);
  EXPECT_EQ(qualifier->getWidePredicate(), nullptr);
  expectOneAssertion(190);
}

TEST_F(Factories, WithOnlyATypeNumberReportsLine182) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier(9));
  ASSERT_NE(qualifier, nullptr);
  EXPECT_EQ(qualifier->getTypeNumber(), 9u);
  EXPECT_EQ(qualifier->getPredicate(), nullptr);
  expectOneAssertion(182);
}

TEST_F(Factories, UnsupportedOperationsReportAndAnswer) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier(1, "x == 1"));
  EXPECT_EQ(qualifier->unsupportedNull(), nullptr);
  expectOneAssertion(209);
  // expectOneAssertion accepts exactly one report, so each operation needs a cleared list.
  zk::clearReports();
  // The answer is the qualifier itself, still owned by the unique_ptr, so it must not be given a
  // second owner.
  EXPECT_EQ(qualifier->unsupportedSelf(), qualifier.get());
  expectOneAssertion(196);
  zk::clearReports();
  EXPECT_EQ(qualifier->baseDefaultZero(), nullptr);
  EXPECT_TRUE(zk::assertionReports().empty());
}

// A qualifier without a text has nothing to parse: preparing it tells the
// kernel so, and the query operations answer "not evaluated".
TEST_F(Factories, QualifierWithoutTextRefusesToPrepare) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier(1));
  // Creating a qualifier from a type number alone already reports an assertion; cleared here so
  // that only what prepare signals remains.
  zk::clearReports();
  qualifier->prepare();
  EXPECT_FALSE(qualifier->isPrepared());
  const auto errors = zk::signalledErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].number, 8010);
  EXPECT_EQ(errors[0].message, "Query Processor: no predicate text");

  zpiHandle<zzObj> nothing;
  int status = 7;
  EXPECT_FALSE(qualifier->qualifies(nothing, nullptr, &status));
  EXPECT_EQ(status, 0);
  status = 7;
  // The overload with the extra argument must write status as well, hence the reset to 7 before
  // it.
  EXPECT_FALSE(qualifier->qualifies(nothing, nullptr, nullptr, &status));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(qualifier->buildLookupKey(nothing));
  EXPECT_EQ(qualifier->getLookupKey(), nullptr);
  EXPECT_TRUE(parserMutexIsFree());
}

class Qualifiers : public ItemStore {
 protected:
  const RestoresInstalledPlugin restore;
  zqrPlugin plugin;
};

TEST_F(Qualifiers, PreparedQualifierQualifiesObjects) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(
      plugin.createObjectQualifier(type, "x >= 2 && name =~ \"a.*\""));
  qualifier->prepare();
  ASSERT_TRUE(qualifier->isPrepared());
  std::vector<size_t> found;
  for (size_t i = 0; i < objects.size(); ++i) {
    int status = 0;
    // Alternates the two overloads, even indices taking the shorter one, so both run against the
    // same prepared tree.
    const bool result = i % 2 == 0 ? qualifier->qualifies(objects[i], nullptr, &status)
                                   : qualifier->qualifies(objects[i], nullptr, nullptr, &status);
    // Status is 1 for rejected objects too: it says that the evaluation ran, not that the object
    // matched.
    EXPECT_EQ(status, 1) << i;
    if (result) found.push_back(i);
  }
  EXPECT_EQ(found, (std::vector<size_t>{4}));
  // The test creates no index, so no index can serve the key and the answer is false; the key is
  // nevertheless built and kept.
  EXPECT_FALSE(qualifier->buildLookupKey(zpiHandle<zzObj>()));
  EXPECT_NE(qualifier->getLookupKey(), nullptr);
}

TEST_F(Qualifiers, WidePredicateParsesItsUtf8Copy) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(
      plugin.createObjectQualifier(type, u"name == \"cherry\" || name == \"gr\u00fcn\""));
  qualifier->prepare();
  ASSERT_TRUE(qualifier->isPrepared());
  int status = 0;
  EXPECT_TRUE(qualifier->qualifies(objects[2], nullptr, &status));
  EXPECT_FALSE(qualifier->qualifies(objects[1], nullptr, &status));
}

TEST_F(Qualifiers, PredicateThatDoesNotParseLeavesQualifierUnprepared) {
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(plugin.createObjectQualifier(type, "x =="));
  qualifier->prepare();
  EXPECT_FALSE(qualifier->isPrepared());
  EXPECT_EQ(signalledMessages().size(), 1u);
  // Starts at 1, the value of a completed evaluation, so the 0 below must have been written by
  // qualifies.
  int status = 1;
  EXPECT_FALSE(qualifier->qualifies(objects[0], nullptr, &status));
  EXPECT_EQ(status, 0);
}

// prepare passes no operator set: a registered word-like token is read as a name.
TEST_F(Qualifiers, PrepareIgnoresRegisteredUserOperators) {
  // This set belongs to the whole process, unlike the local sets a query can be given.
  ASSERT_EQ(zzUserDefinedOperators->registerOperator(
                "near", [](const void*, const void*, int32_t, int32_t) { return true; }),
            1);
  std::unique_ptr<zzVirtualObjectQualifier> qualifier(
      plugin.createObjectQualifier(type, "x near 3"));
  qualifier->prepare();
  EXPECT_FALSE(qualifier->isPrepared());
  zqrQueryForQR query;
  // The same text parses once the set is passed, so the refusal above comes from prepare and not
  // from a failed registration.
  EXPECT_EQ(query.setup("x near 3", type, zzUserDefinedOperators), 1);
  // The load test expects this set to be empty, so the registration must not outlast the test.
  zzUserDefinedOperators->clear();
}

}  // namespace

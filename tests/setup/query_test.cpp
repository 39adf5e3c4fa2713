// The parsed predicate: setup under the parser's lock, evaluation, lookup
// keys, and what is left behind when a parse fails.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "common/capture.h"
#include "qr/tree/value.h"
#include "setuptest.h"
#include "zkernel/lookupkey.h"
#include "zkernel/threads.h"

using namespace setuptest;

namespace {

using Indices = std::vector<size_t>;

class Query : public ItemStore {
 protected:
  // A query that answered nothing for any object, as one without a tree does.
  void expectNoTree(zqrQueryForQR& q) {
    for (zpiHandle<zzObj>& object : objects) {
      int status = 7;
      EXPECT_FALSE(q.evaluate(object, &status));
      EXPECT_EQ(status, 0);
    }
    EXPECT_FALSE(q.buildLookupKey(zpiHandle<zzObj>(), type));
    EXPECT_EQ(q.getLookupKey(), nullptr);
  }

  zqrQueryForQR query;
};

struct Accepting {
  const char* text;
  Indices expected;
};

TEST_F(Query, SetupBuildsATreeThatQualifiesObjects) {
  const Accepting cases[] = {
      {"x == 3", {2}},
      {"x > 2 && y < 60", {2, 3, 4}},
      {"x == 1 || name == \"fig\"", {0, 5}},
      {"!(x < 5)", {4, 5}},
      {"(price * 2 + x) > 8", {2, 3, 4}},
      {"name =~ \"ap.*\"", {0, 4}},
      {"name < \"c\" and y % 20 == 0", {1}},
  };
  for (const Accepting& c : cases) {
    ASSERT_EQ(query.setup(c.text, type, nullptr), 1) << c.text;
    EXPECT_EQ(accepted(query), c.expected) << c.text;
    EXPECT_EQ(parseResult, nullptr);
  }
  EXPECT_TRUE(signalledMessages().empty());
}

TEST_F(Query, EvaluateAnswersAlikeWithAndWithoutStatus) {
  ASSERT_EQ(query.setup("partner->x == 1 || x > 3", type, nullptr), 1);
  for (zpiHandle<zzObj>& object : objects) {
    int status = 7;
    const bool withStatus = query.evaluate(object, &status);
    EXPECT_EQ(query.evaluate(object, nullptr), withStatus);
  }
}

// An object whose attributes cannot be read answers false with status 0;
// a nonzero status means the predicate is false for it.
TEST_F(Query, StatusTellsAFailedEvaluationFromAFalsePredicate) {
  ASSERT_EQ(query.setup("partner->x == 1", type, nullptr), 1);
  int status = 7;
  EXPECT_FALSE(query.evaluate(objects[0], &status));
  EXPECT_EQ(status, 0);

  ASSERT_EQ(query.setup("x == 2", type, nullptr), 1);
  status = 7;
  EXPECT_FALSE(query.evaluate(objects[0], &status));
  EXPECT_EQ(status, 1);
}

TEST_F(Query, FailedSetupLeavesNoTreeNoKeyNoParseResultAndAFreeLock) {
  const char* const failing[] = {
      "x ==",                 // syntax
      "",                     // nothing to parse
      "name == \"open",       // lexical
      "x == \"text\"",        // incompatible comparison
      "x % 1.5 == 0",         // integer operator on a float
      "nosuch == 1",          // no such attribute
      "x == 1 && && y == 2",  // syntax after a valid part
  };
  for (const char* text : failing) {
    // A tree and a key from before go, whatever the new text.
    ASSERT_EQ(query.setup("x == 1", type, nullptr), 1);
    query.buildLookupKey(zpiHandle<zzObj>(), type);
    ASSERT_NE(query.getLookupKey(), nullptr);
    zk::clearReports();

    EXPECT_EQ(query.setup(text, type, nullptr), 0) << text;
    expectNoTree(query);
    EXPECT_EQ(parseResult, nullptr) << text;
    EXPECT_TRUE(parserMutexIsFree()) << text;
    const auto messages = signalledMessages();
    ASSERT_EQ(messages.size(), 1u) << text;
    EXPECT_EQ(messages[0].rfind("Query Processor: ", 0), 0u) << messages[0];
  }
}

TEST_F(Query, SetupWithoutTextReportsAndFails) {
  ASSERT_EQ(query.setup("x == 1", type, nullptr), 1);
  EXPECT_EQ(query.setup(nullptr, type, nullptr), 0);
  expectNoTree(query);
  EXPECT_EQ(signalledMessages(), std::vector<std::string>{"Query Processor: no predicate text"});
}

TEST_F(Query, SecondSetupReplacesTheFirstTree) {
  ASSERT_EQ(query.setup("x == 1", type, nullptr), 1);
  ASSERT_EQ(query.setup("x == 2", type, nullptr), 1);
  EXPECT_EQ(accepted(query), Indices{1});
}

// Each query's nodes live in memory of its own: setting one up again or
// destroying it leaves the others' trees whole, also a tree long enough to
// take many blocks of node memory.
TEST_F(Query, TreesOfSeveralQueriesOutliveOneAnother) {
  std::string many;
  for (int i = 0; i < 400; ++i) many += (i == 0 ? "" : " || ") + ("x == " + std::to_string(i + 2));
  zqrQueryForQR longTree;
  ASSERT_EQ(longTree.setup(many.c_str(), type, nullptr), 1);
  {
    zqrQueryForQR shortLived;
    ASSERT_EQ(shortLived.setup("x == 1 || y > 50", type, nullptr), 1);
    ASSERT_EQ(query.setup("name =~ \"ap.*\"", type, nullptr), 1);
    ASSERT_EQ(shortLived.setup("x == 9 ||", type, nullptr), 0);  // a refused parse frees its nodes
    EXPECT_EQ(accepted(query), (Indices{0, 4}));
  }
  ASSERT_EQ(query.setup("x == 2", type, nullptr), 1);
  EXPECT_EQ(accepted(longTree), (Indices{1, 2, 3, 4, 5}));
  EXPECT_EQ(accepted(query), Indices{1});
}

TEST_F(Query, KeyWithoutIndexableComparisonIsEmptyAndAnswersFalse) {
  const char* const texts[] = {"x != 5", "5 == x", "x == 5 || y == 10", "!(x == 5)", "x < y"};
  ASSERT_TRUE(store.createIndex(type, "x"));
  ASSERT_TRUE(store.createIndex(type, "y"));
  for (const char* text : texts) {
    ASSERT_EQ(query.setup(text, type, nullptr), 1) << text;
    EXPECT_FALSE(query.buildLookupKey(zpiHandle<zzObj>(), type)) << text;
    ASSERT_NE(query.getLookupKey(), nullptr) << text;
    EXPECT_EQ(query.getLookupKey()->getNumberOfFields(), 0u) << text;
  }
}

TEST_F(Query, KeyOfAnAndChainIsServedByAnIndex) {
  ASSERT_EQ(query.setup("x > 2 && y <= 40", type, nullptr), 1);
  EXPECT_FALSE(query.buildLookupKey(zpiHandle<zzObj>(), type));  // no index yet
  ASSERT_NE(query.getLookupKey(), nullptr);
  EXPECT_EQ(query.getLookupKey()->getNumberOfFields(), 2u);

  ASSERT_TRUE(store.createIndex(type, "y"));
  // The second key replaces the first, which the query releases.
  EXPECT_TRUE(query.buildLookupKey(zpiHandle<zzObj>(), type));
  ASSERT_NE(query.getLookupKey(), nullptr);
  EXPECT_EQ(query.getLookupKey()->getTypeNumber(), type);
  EXPECT_EQ(query.getLookupKey()->getNumberOfFields(), 2u);
  std::vector<zpiHandle<zzObj>> candidates;
  ASSERT_TRUE(store.selectCandidates(*query.getLookupKey(), candidates));
  EXPECT_EQ(candidates.size(), 4u);
}

TEST_F(Query, UserOperatorsTakePartOnlyWithTheSetPassed) {
  static int calls = 0;
  calls = 0;
  zqrUserOperatorSet operators;
  ASSERT_EQ(operators.registerOperator(
                "startswith",
                [](const void* left, const void* right, int32_t leftType, int32_t rightType) {
                  ++calls;
                  EXPECT_EQ(leftType, zqrString);
                  EXPECT_EQ(rightType, zqrString);
                  const auto* text = static_cast<const char*>(left);
                  const auto* prefix = static_cast<const char*>(right);
                  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
                }),
            1);
  ASSERT_EQ(query.setup("name startswith \"ap\"", type, &operators), 1);
  EXPECT_EQ(accepted(query), (Indices{0, 4}));
  EXPECT_EQ(calls, 6);
  // Read as a name without the set, the token leaves two values side by side.
  EXPECT_EQ(query.setup("name startswith \"ap\"", type, nullptr), 0);
}

// Only the built-in comparison of the chain gives a field.
TEST_F(Query, UserRelationGivesNoLookupField) {
  zqrUserOperatorSet operators;
  ASSERT_EQ(operators.registerOperator(
                "near", [](const void*, const void*, int32_t, int32_t) { return true; }),
            1);
  ASSERT_EQ(query.setup("x near 3 && y > 20 && x near 4", type, &operators), 1);
  ASSERT_TRUE(store.createIndex(type, "x"));
  EXPECT_FALSE(query.buildLookupKey(zpiHandle<zzObj>(), type));
  const zzLookupKey* key = query.getLookupKey();
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->getNumberOfFields(), 1u);
  EXPECT_EQ(key->getField(0)->getPath(), "y");
}

// The kernel counts an index's candidates in the index's order only for a
// tree whose evaluation runs no application code and prints nothing.
TEST_F(Query, OnlyBuiltInSilentTreesAnswerInAnyOrder) {
  zqrUserOperatorSet operators;
  ASSERT_EQ(operators.registerOperator(
                "near", [](const void*, const void*, int32_t, int32_t) { return true; }),
            1);
  const struct {
    const char* text;
    bool anyOrder;
  } cases[] = {
      {"x > 2 && y < 60", true},
      {"!(x < 5) || name == \"fig\"", true},
      {"(price * 2 + x) > 8 && y / (x - 1) == 10", true},
      {"name =~ \"ap.*\" || name !~~ \"F.*\"", true},
      {"y % 20 == 0 && y << 2 > 3", true},
      {"x near 3", false},
      {"x > 2 && x near 3", false},
      {"!(y > 3 || x near 3)", false},
      {"(x + 1) * 2 > 3 || name near \"fig\"", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(query.setup(c.text, type, &operators), 1) << c.text;
    EXPECT_EQ(query.answersInAnyOrder(), c.anyOrder) << c.text;
  }
  zqrQueryForQR none;
  EXPECT_FALSE(none.answersInAnyOrder());
}

TEST_F(Query, DumpPrintsTheTreeOrSaysThereIsNone) {
  EXPECT_EQ(testsupport::stdoutOf([&] { query.dump(); }), "(no tree)\n");

  ASSERT_EQ(query.setup("x == 3 && y > 1", type, nullptr), 1);
  const std::string printed = testsupport::stdoutOf([&] { query.dump(); });
  EXPECT_NE(printed.find("OPCODE"), std::string::npos) << printed;
}

// The thread's error handler runs inside the parse, so it sees what the
// parse holds and can throw through it.
class ParseWithHandler : public Query {
 protected:
  void SetUp() override {
    Query::SetUp();
    session = static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent));
    saved = session->errorHandler;
  }
  void TearDown() override {
    session->errorHandler = saved;
    Query::TearDown();
  }

  zcmSession* session = nullptr;
  zzErrorHandler saved = nullptr;
};

bool lockWasHeldDuringReport = false;

TEST_F(ParseWithHandler, LockIsHeldForTheWholeParse) {
  lockWasHeldDuringReport = false;
  session->errorHandler = [](int, const zzError&) {
    // Another thread cannot take the lock while the parse reports.
    lockWasHeldDuringReport = !anotherThreadTakesParserMutexWithin(std::chrono::milliseconds(200));
  };
  EXPECT_EQ(query.setup("x == 1 +", type, nullptr), 0);
  EXPECT_TRUE(lockWasHeldDuringReport);
  EXPECT_TRUE(parserMutexIsFree());
}

TEST_F(ParseWithHandler, ExceptionFromTheParseReachesTheCallerAndFreesTheLock) {
  session->errorHandler = [](int, const zzError&) { throw std::runtime_error("handler"); };
  ASSERT_EQ(query.setup("x == 1", type, nullptr), 1);
  const char* const failing[] = {"x == \"text\" && y == 1", "x == 1 && (", "name == \"open"};
  for (const char* text : failing) {
    EXPECT_THROW(query.setup(text, type, nullptr), std::runtime_error) << text;
    EXPECT_EQ(parseResult, nullptr) << text;
    EXPECT_TRUE(parserMutexIsFree()) << text;
    expectNoTree(query);
  }
  session->errorHandler = saved;
  EXPECT_EQ(query.setup("x == 4", type, nullptr), 1);
  EXPECT_EQ(accepted(query), Indices{3});
}

}  // namespace

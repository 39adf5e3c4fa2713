// The kernel's query path, which the kernel's own callers and the zqr tool
// share: its outcomes, the factory of its qualifiers, and the answers and
// order the sink sees whatever the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "setuptest.h"
#include "zkernel/query.h"

using namespace setuptest;

namespace {

class RecordingSink final : public zk::QuerySink {
 public:
  void qualifying(const zpiHandle<zzObj>* objects, size_t count) override {
    runs.push_back(count);
    all.insert(all.end(), objects, objects + count);
  }
  std::vector<size_t> runs;
  std::vector<zpiHandle<zzObj>> all;
};

// Wants the count alone: the query must keep no objects for it.
class CountingSink final : public zk::QuerySink {
 public:
  void qualifying(const zpiHandle<zzObj>*, size_t) override { ++objectCalls; }
  bool countsOnly() const override { return true; }
  void counted(size_t count) override {
    total += count;
    ++countCalls;
  }
  size_t total = 0;
  int objectCalls = 0;
  int countCalls = 0;
};

class KernelQueryPath : public ItemStore {
 protected:
  // More objects than most thread counts tried, so that each share holds
  // some qualifying and some refused ones.
  void addObjects(int count) {
    for (int i = 0; i < count; ++i) objects.push_back(make({i % 7, i, "more", i * 0.5}));
  }

  // The objects the tree itself accepts, in creation order: what every way
  // through the query path must hand over.
  std::vector<zpiHandle<zzObj>> expectedFor(const char* text) {
    zqrQueryForQR query;
    EXPECT_EQ(query.setup(text, type, nullptr), 1) << text;
    std::vector<zpiHandle<zzObj>> expected;
    for (size_t i : accepted(query)) expected.push_back(objects[i]);
    return expected;
  }

  // The objects among candidates that the tree accepts, in their order.
  std::vector<zpiHandle<zzObj>> treeAnswer(const char* text,
                                           std::vector<zpiHandle<zzObj>>& candidates) {
    zqrQueryForQR query;
    EXPECT_EQ(query.setup(text, type, nullptr), 1) << text;
    std::vector<zpiHandle<zzObj>> found;
    for (zpiHandle<zzObj>& object : candidates)
      if (query.evaluate(object, nullptr)) found.push_back(object);
    return found;
  }
};

TEST_F(KernelQueryPath, AcceptsNothingWithoutAPluginOrText) {
  EXPECT_FALSE(zk::runQuery(type, nullptr).accepted);
  {
    const RestoresInstalledPlugin restore;
    zpiSetQueryPlugin(nullptr);
    EXPECT_FALSE(zk::runQuery(type, "x == 1").accepted);
  }
  const zk::QueryResult result = zk::runQuery(type, "x == 1");
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.qualified, 1u);
}

TEST_F(KernelQueryPath, OutcomesSayWhyNothingReachedTheSink) {
  const auto noQualifier = [](uint32_t, const char*) {
    return std::unique_ptr<zzVirtualObjectQualifier>();
  };
  struct Case {
    const char* text;
    zk::QualifierFactory factory;
    zk::QueryOutcome outcome;
  };
  const std::vector<Case> cases = {
      {nullptr, {}, zk::QueryOutcome::rejected},
      {"x ==", {}, zk::QueryOutcome::rejected},
      {"x == 1", noQualifier, zk::QueryOutcome::noQualifier},
  };
  for (const Case& c : cases) {
    for (unsigned threads : {1U, 3U}) {
      RecordingSink sink;
      const zk::QueryStats stats = zk::runQuery(type, c.text, {threads, c.factory}, sink);
      EXPECT_EQ(stats.outcome, c.outcome) << (c.text ? c.text : "(null)");
      EXPECT_TRUE(sink.runs.empty());
      EXPECT_EQ(stats.candidates, 0u);
    }
  }
  const RestoresInstalledPlugin restore;
  zpiSetQueryPlugin(nullptr);
  RecordingSink sink;
  EXPECT_EQ(zk::runQuery(type, "x == 1", {}, sink).outcome, zk::QueryOutcome::noQualifier);
}

// Each thread makes and prepares its qualifier itself, so that its tree lives
// in memory of its own; no thread takes part without a run of candidates, and
// one that wakes when the runs are all taken makes no qualifier.
TEST_F(KernelQueryPath, EachThreadPreparesItsOwnQualifierAndNoneIsIdle) {
  std::mutex lock;
  std::vector<std::thread::id> makers;
  const auto recording = [&](uint32_t typeNumber, const char* predicate) {
    const std::lock_guard<std::mutex> hold(lock);
    makers.push_back(std::this_thread::get_id());
    return std::unique_ptr<zzVirtualObjectQualifier>(new zqrObjectQualifier(typeNumber, predicate));
  };
  const size_t count = objects.size();
  struct Case {
    unsigned threads;
    size_t run;
    size_t mostThreads;
  };
  const std::vector<Case> cases = {
      {4, 1, 4},                         // one object a run: up to all four work
      {64, 1, count},                    // no more threads than objects
      {64, 2, (count + 1) / 2},          // nor than runs
      {64, zk::kQueryRunCandidates, 1},  // a few objects: the calling thread alone
      {0, 1, 1},                         // 0 counts as 1
  };
  for (const Case& c : cases) {
    makers.clear();
    zk::QueryOptions options{c.threads, recording};
    options.run = c.run;
    RecordingSink sink;
    const zk::QueryStats stats = zk::runQuery(type, "x >= 5", options, sink);
    const std::string where =
        "threads " + std::to_string(c.threads) + ", run " + std::to_string(c.run);
    EXPECT_TRUE(stats.accepted()) << where;
    EXPECT_GE(stats.threads, 1u) << where;
    EXPECT_LE(stats.threads, c.mostThreads) << where;
    ASSERT_EQ(makers.size(), stats.threads) << where;
    EXPECT_EQ(makers.front(), std::this_thread::get_id()) << where;
    std::sort(makers.begin(), makers.end());
    EXPECT_EQ(std::unique(makers.begin(), makers.end()), makers.end()) << where;
    EXPECT_EQ(sink.all, (std::vector<zpiHandle<zzObj>>{objects[4], objects[5]})) << where;
  }
}

// A helper whose qualifier cannot be made or prepared leaves its runs to the
// others; the answer is the same.
TEST_F(KernelQueryPath, ThreadsWithoutAQualifierLeaveTheWorkToTheOthers) {
  addObjects(100);
  const std::vector<zpiHandle<zzObj>> expected = expectedFor("x == 3");
  std::atomic<int> made{0};
  for (const char* helperText : {static_cast<const char*>(nullptr), "x =="}) {
    made = 0;
    const auto firstOnly = [&](uint32_t typeNumber, const char* predicate) {
      if (made++ == 0)
        return std::unique_ptr<zzVirtualObjectQualifier>(
            new zqrObjectQualifier(typeNumber, predicate));
      if (helperText == nullptr) return std::unique_ptr<zzVirtualObjectQualifier>();
      return std::unique_ptr<zzVirtualObjectQualifier>(
          new zqrObjectQualifier(typeNumber, helperText));
    };
    zk::QueryOptions options{4, firstOnly};
    options.run = 3;
    RecordingSink sink;
    const zk::QueryStats stats = zk::runQuery(type, "x == 3", options, sink);
    EXPECT_TRUE(stats.accepted());
    EXPECT_LE(made.load(), 4);  // helpers that woke after the last run made none
    EXPECT_EQ(sink.all, expected) << (helperText ? helperText : "no qualifier");
  }
}

// Shares of several threads must come out as one single-threaded scan would
// give them, with the same figures, through an index or not.
TEST_F(KernelQueryPath, AnyThreadCountGivesTheTreesAnswerInCreationOrder) {
  addObjects(250);
  const char* const texts[] = {
      "x == 3",                         // one in seven; an index can serve it
      "y % 3 == 0 || name == \"fig\"",  // scattered
      "x >= 2 && partner->x > 0",       // no partner: every candidate unknown
      "x > 100",                        // nothing qualifies
  };
  for (bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_TRUE(store.createIndex(type, "x"));
    }
    for (const char* text : texts) {
      const std::vector<zpiHandle<zzObj>> expected = expectedFor(text);
      const zk::QueryResult reference = zk::runQuery(type, text);
      EXPECT_EQ(reference.objects, expected) << text;
      EXPECT_EQ(reference.indexUsed, indexed && text != texts[1]) << text;
      for (unsigned threads : {1U, 2U, 3U, 8U, 300U}) {
        for (size_t run : {size_t{1}, size_t{7}, zk::kQueryRunCandidates}) {
          RecordingSink sink;
          zk::QueryOptions options{threads, {}};
          options.run = run;
          const zk::QueryStats stats = zk::runQuery(type, text, options, sink);
          const std::string where = std::string(text) + ", threads " + std::to_string(threads) +
                                    ", run " + std::to_string(run) + (indexed ? ", indexed" : "");
          ASSERT_TRUE(stats.accepted()) << where;
          EXPECT_EQ(sink.all, expected) << where;
          for (size_t run : sink.runs) {
            EXPECT_GT(run, 0u) << where;
          }
          EXPECT_EQ(stats.qualified, expected.size()) << where;
          EXPECT_EQ(stats.candidates, reference.candidates) << where;
          EXPECT_EQ(stats.evaluationFailures, reference.evaluationFailures) << where;
          EXPECT_EQ(stats.indexUsed, reference.indexUsed) << where;
        }
      }
    }
  }
}

// A limit keeps the first qualifying objects in creation order, however the
// shares of the threads fall.
TEST_F(KernelQueryPath, ALimitKeepsTheFirstQualifyingObjects) {
  addObjects(250);
  ASSERT_TRUE(store.createIndex(type, "x"));
  for (const char* text : {"x == 3", "y % 3 == 0 || name == \"fig\""}) {
    const std::vector<zpiHandle<zzObj>> expected = expectedFor(text);
    for (size_t limit : {size_t{0}, size_t{1}, size_t{5}, expected.size(), expected.size() + 1}) {
      for (unsigned threads : {1U, 3U, 8U}) {
        RecordingSink sink;
        zk::QueryOptions options{threads, {}, limit};
        options.run = 4;  // many runs, so that the limit falls inside and between them
        const zk::QueryStats stats = zk::runQuery(type, text, options, sink);
        const size_t kept = std::min(limit, expected.size());
        const std::string where = std::string(text) + ", limit " + std::to_string(limit) +
                                  ", threads " + std::to_string(threads);
        EXPECT_EQ(sink.all, std::vector<zpiHandle<zzObj>>(
                                expected.begin(), expected.begin() + static_cast<ptrdiff_t>(kept)))
            << where;
        EXPECT_EQ(stats.qualified, kept) << where;
      }
    }
  }
}

// The plug-in's qualifier, which runs `after` each time it has qualified a
// part of a query, before the query path reads the positions and handles it
// was handed.
class QualifierWithAnAfterStep final : public zzVirtualObjectQualifier {
 public:
  QualifierWithAnAfterStep(uint32_t typeNumber, const char* predicate, std::function<void()> after)
      : inner_(typeNumber, predicate), typeNumber_(typeNumber), after_(std::move(after)) {}
  uint32_t getTypeNumber() const override { return typeNumber_; }
  void* unsupportedNull() override { return nullptr; }
  const char* getPredicate() const override { return inner_.getPredicate(); }
  const char16_t* getWidePredicate() const override { return nullptr; }
  void prepare() override { inner_.prepare(); }
  bool isPrepared() const override { return inner_.isPrepared(); }
  bool qualifies(zpiHandle<zzObj>& object, void*, void*, int* status) override {
    return inner_.qualifies(object, nullptr, status);
  }
  bool qualifies(zpiHandle<zzObj>& object, void*, int* status) override {
    return inner_.qualifies(object, nullptr, status);
  }
  size_t qualifyBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                      size_t& failures) override {
    return thenNested(inner_.qualifyBatch(objects, count, qualifying, failures));
  }
  size_t qualifyStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                        size_t& failures) override {
    return thenNested(inner_.qualifyStretch(objects, count, qualifying, failures));
  }
  size_t qualifyStretchFrom(zpiHandle<zzObj>* room, size_t count, uint32_t* qualifying,
                            size_t& failures) override {
    return thenNested(inner_.qualifyStretchFrom(room, count, qualifying, failures));
  }
  bool buildLookupKey(zpiHandle<zzObj> handle) override { return inner_.buildLookupKey(handle); }
  zzLookupKey* getLookupKey() const override { return inner_.getLookupKey(); }
  zzVirtualObjectQualifier* unsupportedSelf() override { return this; }

 private:
  size_t thenNested(size_t found) {
    after_();
    return found;
  }
  zqrObjectQualifier inner_;
  uint32_t typeNumber_;
  std::function<void()> after_;
};

// A limit with the calling thread slow on its first run: the helpers take
// the runs after it, and none may stop the query before every run that can
// hold one of the first qualifying objects is done.
TEST_F(KernelQueryPath, ALimitWaitsForEarlierRunsOfASlowThread) {
  addObjects(250);
  const char* const text = "x == 3";
  const std::vector<zpiHandle<zzObj>> expected = expectedFor(text);
  const size_t limit = 5;
  ASSERT_GT(expected.size(), limit);
  std::atomic<int> made{0};
  zk::QueryOptions options{8, [&](uint32_t typeNumber, const char* predicate) {
                             if (made++ > 0)
                               return std::unique_ptr<zzVirtualObjectQualifier>(
                                   new zqrObjectQualifier(typeNumber, predicate));
                             auto slowOnce = [first = true]() mutable {
                               if (std::exchange(first, false))
                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             };
                             return std::unique_ptr<zzVirtualObjectQualifier>(
                                 new QualifierWithAnAfterStep(typeNumber, predicate, slowOnce));
                           }};
  options.limit = limit;
  options.run = 4;
  RecordingSink sink;
  ASSERT_TRUE(zk::runQuery(type, text, options, sink).accepted());
  EXPECT_EQ(sink.all, std::vector<zpiHandle<zzObj>>(expected.begin(), expected.begin() + limit));
}

TEST_F(KernelQueryPath, AQueryRunInsideAnotherOnItsThreadKeepsBothAnswers) {
  addObjects(5000);
  const std::vector<zpiHandle<zzObj>> expected = expectedFor("x >= 3");
  const std::vector<zpiHandle<zzObj>> innerExpected = expectedFor("y % 2 == 1");
  std::vector<zpiHandle<zzObj>> innerAnswers;
  zk::QueryOptions options;
  // Each time the outer query has qualified a part, another query runs on
  // the same thread: a thread's buffers must not be shared between a query
  // and one run inside it.
  options.makeQualifier = [&](uint32_t typeNumber, const char* predicate) {
    return std::unique_ptr<zzVirtualObjectQualifier>(
        new QualifierWithAnAfterStep(typeNumber, predicate, [&innerAnswers, typeNumber] {
          RecordingSink sink;
          zk::runQuery(typeNumber, "y % 2 == 1", zk::QueryOptions{}, sink);
          innerAnswers = sink.all;
        }));
  };
  RecordingSink sink;
  ASSERT_TRUE(zk::runQuery(type, "x >= 3", options, sink).accepted());
  EXPECT_EQ(sink.all, expected);
  EXPECT_EQ(innerAnswers, innerExpected);
}

// Scans and index candidates, over more objects than one call hands a
// qualifier and over several chunks with removed objects (index candidates
// both scattered and in stretches of neighbours), with evaluations
// that fail and limits: a batch at a time answers, and counts, as one
// qualifies call per object does, also for a sink that wants only the count.
TEST_F(KernelQueryPath, BatchesAnswerAsObjectByObject) {
  std::vector<zpiHandle<zzObj>> made;
  for (int i = 0; i < 9000; ++i) {
    zpiHandle<zzObj> object = make({i % 50, i % 7, i % 3 == 0 ? "apple" : "fig", i * 0.25});
    made.push_back(object);
    if (i % 4 == 0) {
      ASSERT_TRUE(store.setReference(object, slot("partner"), objects[i % 6]));
    }
  }
  // Single gaps, and a run of them across a word of tombstone bits and the
  // end of a chunk, so that the scan's stretches end everywhere.
  for (size_t i = 6; i < made.size(); i += 97) store.removeObject(made[i]);
  for (size_t i = 4030; i < 4100; ++i) store.removeObject(made[i]);
  made.insert(made.begin(), objects.begin(), objects.end());  // every object of the class
  ASSERT_TRUE(store.createIndex(type, "x"));
  for (const char* text : {"x >= 18 && (price * 2 + y) > 50", "x == 8 && partner->y > 20",
                           "partner->x > 2 || name =~ \"ap.*\"", "!(y / (x % 5) == 1)",
                           "name != \"fig\"", "x >= 3 && !(y / (x % 5) == 1)"}) {
    for (size_t limit : {size_t{SIZE_MAX}, size_t{700}}) {
      for (unsigned threads : {1U, 3U}) {
        zk::QueryOptions options{threads, {}, limit};
        RecordingSink batched;
        const zk::QueryStats batchStats = zk::runQuery(type, text, options, batched);
        options.evaluation = zk::Evaluation::objectAtATime;
        RecordingSink each;
        const zk::QueryStats eachStats = zk::runQuery(type, text, options, each);
        const std::string where = std::string(text) + ", limit " + std::to_string(limit) +
                                  ", threads " + std::to_string(threads);
        ASSERT_TRUE(batchStats.accepted()) << where;
        EXPECT_GT(batchStats.qualified, 0u) << where;
        EXPECT_TRUE(batched.all == each.all) << where;
        if (limit == SIZE_MAX) {
          EXPECT_TRUE(each.all == treeAnswer(text, made)) << where;
        }
        EXPECT_EQ(batchStats.candidates, eachStats.candidates) << where;
        // With a limit, how many runs other threads take before it is reached
        // is up to them; one thread stops at the same candidate either way.
        if (threads == 1 || limit == SIZE_MAX) {
          EXPECT_EQ(batchStats.evaluationFailures, eachStats.evaluationFailures) << where;
        }
        EXPECT_EQ(batchStats.indexUsed, eachStats.indexUsed) << where;
        CountingSink counting;
        options.evaluation = zk::Evaluation::batch;
        const zk::QueryStats countStats = zk::runQuery(type, text, options, counting);
        EXPECT_EQ(counting.total, each.all.size()) << where;
        EXPECT_EQ(countStats.qualified, each.all.size()) << where;
        EXPECT_EQ(counting.objectCalls, 0) << where;
        EXPECT_EQ(counting.countCalls, 1) << where;
        if (threads == 1 || limit == SIZE_MAX) {
          EXPECT_EQ(countStats.evaluationFailures, eachStats.evaluationFailures) << where;
        }
      }
    }
  }
}

// The plug-in's qualifier, watched: every candidate handed to it in batches,
// in the order given, and what it says of the order.
class WatchedQualifier final : public zzVirtualObjectQualifier {
 public:
  WatchedQualifier(zzVirtualObjectQualifier* inner, bool anyOrder,
                   std::vector<zpiHandle<zzObj>>& seen)
      : inner_(inner), anyOrder_(anyOrder), seen_(seen) {}
  uint32_t getTypeNumber() const override { return inner_->getTypeNumber(); }
  void* unsupportedNull() override { return nullptr; }
  const char* getPredicate() const override { return inner_->getPredicate(); }
  const char16_t* getWidePredicate() const override { return inner_->getWidePredicate(); }
  void prepare() override { inner_->prepare(); }
  bool isPrepared() const override { return inner_->isPrepared(); }
  bool qualifies(zpiHandle<zzObj>& o, void*, void*, int* status) override {
    return qualifies(o, nullptr, status);
  }
  bool qualifies(zpiHandle<zzObj>& o, void*, int* status) override {
    seen_.push_back(o);
    return inner_->qualifies(o, nullptr, status);
  }
  size_t qualifyBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                      size_t& failures) override {
    seen_.insert(seen_.end(), objects, objects + count);
    return inner_->qualifyBatch(objects, count, qualifying, failures);
  }
  size_t qualifyStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                        size_t& failures) override {
    seen_.insert(seen_.end(), objects, objects + count);
    return inner_->qualifyStretch(objects, count, qualifying, failures);
  }
  bool buildLookupKey(zpiHandle<zzObj> handle) override { return inner_->buildLookupKey(handle); }
  zzLookupKey* getLookupKey() const override { return inner_->getLookupKey(); }
  zzVirtualObjectQualifier* unsupportedSelf() override { return this; }
  bool answersInAnyOrder() const override { return anyOrder_; }

 private:
  std::unique_ptr<zzVirtualObjectQualifier> inner_;
  const bool anyOrder_;
  std::vector<zpiHandle<zzObj>>& seen_;
};

bool ascending(const std::vector<zpiHandle<zzObj>>& objects) {
  return std::is_sorted(objects.begin(), objects.end(), [](zpiHandle<zzObj> a, zpiHandle<zzObj> b) {
    return std::less<>()(a.get(), b.get());
  });
}

// An index's candidates reach the qualifier in creation order wherever the
// order can show: objects listed, a limit, a qualifier that may depend on
// it.  Only a plain count of one that answers alike in any order may take
// them in the index's order, and it counts the same.
TEST_F(KernelQueryPath, IndexCandidatesComeInCreationOrderWhereTheOrderCanShow) {
  addObjects(300);  // x = i % 7: a range of x holds several keys
  ASSERT_TRUE(store.createIndex(type, "x"));
  const char* text = "x >= 2 && y % 4 != 1";
  const size_t expected = expectedFor(text).size();
  const struct {
    bool anyOrder;
    bool counts;
    size_t limit;
    bool inCreationOrder;
  } cases[] = {
      {false, true, SIZE_MAX, true},
      {true, false, SIZE_MAX, true},
      {true, true, 10, true},
      {true, true, SIZE_MAX, false},
  };
  for (const auto& c : cases) {
    std::vector<zpiHandle<zzObj>> seen;
    zk::QueryOptions options;
    options.limit = c.limit;
    options.makeQualifier = [&](uint32_t typeNumber, const char* predicate) {
      return std::make_unique<WatchedQualifier>(
          zk::installedQueryPlugin()->createObjectQualifier(typeNumber, predicate), c.anyOrder,
          seen);
    };
    CountingSink counting;
    RecordingSink listing;
    zk::QuerySink& sink = c.counts ? static_cast<zk::QuerySink&>(counting) : listing;
    const zk::QueryStats stats = zk::runQuery(type, text, options, sink);
    const std::string where = std::string("any order ") + (c.anyOrder ? "yes" : "no") +
                              (c.counts ? ", counted" : ", listed") + ", limit " +
                              std::to_string(c.limit);
    ASSERT_TRUE(stats.indexUsed) << where;
    EXPECT_EQ(stats.qualified, std::min(c.limit, expected)) << where;
    if (c.inCreationOrder) {
      EXPECT_TRUE(ascending(seen)) << where;
    } else {
      EXPECT_EQ(seen.size(), stats.candidates) << where;
    }
  }
}

// A plug-in that answers only qualifies gets the kernel's batch form, which
// asks it once per object.
TEST(KernelQualifier, BatchFormAsksQualifiesPerObject) {
  class EveryThird final : public zzVirtualObjectQualifier {
   public:
    uint32_t getTypeNumber() const override { return 0; }
    void* unsupportedNull() override { return nullptr; }
    const char* getPredicate() const override { return nullptr; }
    const char16_t* getWidePredicate() const override { return nullptr; }
    void prepare() override {}
    bool isPrepared() const override { return true; }
    bool qualifies(zpiHandle<zzObj>& o, void*, void*, int* status) override {
      return qualifies(o, nullptr, status);
    }
    // Call n qualifies when n % 3 == 1 and fails when n % 3 == 2.
    bool qualifies(zpiHandle<zzObj>&, void*, int* status) override {
      const int n = calls++;
      *status = n % 3 == 2 ? 0 : 1;
      return n % 3 == 1;
    }
    bool buildLookupKey(zpiHandle<zzObj>) override { return false; }
    zzLookupKey* getLookupKey() const override { return nullptr; }
    zzVirtualObjectQualifier* unsupportedSelf() override { return this; }
    int calls = 0;
  } qualifier;
  std::vector<zpiHandle<zzObj>> objects(8);
  std::vector<uint32_t> qualifying(8);
  size_t failures = 1;
  const size_t found = qualifier.qualifyBatch(objects.data(), 8, qualifying.data(), failures);
  qualifying.resize(found);
  EXPECT_EQ(qualifying, (std::vector<uint32_t>{1, 4, 7}));
  EXPECT_EQ(failures, 3u);
  EXPECT_EQ(qualifier.calls, 8);
}

}  // namespace

// Every allocation of a setup, a key build and a qualifier's life may fail:
// the out-of-memory exception reaches the caller, the parser's lock is free
// and nothing leaks (the sanitizer build checks the last at exit).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "common/countingallocator.h"
#include "setuptest.h"

using namespace setuptest;
using testsupport::allocationCounter;

namespace {

// The regular-expression engine under the kernel loses parts of its own when
// an allocation inside it throws; its allocations are not failed, so that
// what leaks here is ours.
bool madeByTheRegexEngine(void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libre2") != nullptr;
}

class Allocation : public ItemStore {
 protected:
  void SetUp() override {
    ItemStore::SetUp();
    allocationCounter.exempt = madeByTheRegexEngine;
  }
  void TearDown() override {
    allocationCounter.disarm();
    allocationCounter.exempt = nullptr;
    ItemStore::TearDown();
  }

  // Runs operation with its n-th allocation failing, for n = 1, 2, ... until
  // it runs through; after each failure check() must hold.  Answers how many
  // runs failed.
  int failEachAllocationOf(const std::function<void()>& operation,
                           const std::function<void()>& check) {
    for (int n = 1;; ++n) {
      allocationCounter.arm();
      allocationCounter.failing = n;
      bool failed = false;
      try {
        operation();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      allocationCounter.disarm();
      if (!failed) return n - 1;
      check();
      if (::testing::Test::HasFatalFailure() || n > 10000) return n;
    }
  }

  void expectCleanParseState() {
    EXPECT_EQ(parseResult, nullptr);
    EXPECT_TRUE(parserMutexIsFree());
  }
};

TEST_F(Allocation, CountingWorks) {
  allocationCounter.arm();
  delete new int(1);
  allocationCounter.disarm();
  EXPECT_EQ(allocationCounter.allocations, 1);
}

TEST_F(Allocation, FailedSetupThrowsAndLeavesNoTree) {
  // The comparisons no object passes make the tree long enough to take
  // several blocks of node memory, so that blocks fail midway through a parse too.
  std::string text = "x > 2 && name =~ \"ap.*\" || price * 2 < 3.5 && !(y == 10)";
  for (int i = 0; i < 30; ++i) text += " || x == " + std::to_string(100 + i);
  zqrQueryForQR query;
  int result = -1;
  const int failures =
      failEachAllocationOf([&] { result = query.setup(text.c_str(), type, nullptr); },
                           [&] {
                             expectCleanParseState();
                             int status = 7;
                             EXPECT_FALSE(query.evaluate(objects[0], &status));
                             EXPECT_EQ(status, 0);
                           });
  EXPECT_GT(failures, 3);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(accepted(query), (std::vector<size_t>{1, 4, 5}));
}

TEST_F(Allocation, FailedSetupWithUserOperatorsThrowsAndLeavesNoTree) {
  zqrUserOperatorSet operators;
  ASSERT_EQ(operators.registerOperator(
                "near", [](const void*, const void*, int32_t, int32_t) { return true; }),
            1);
  const char* text = "x near 3 && name =~ \"(ap|fi).*\" || y near price";
  zqrQueryForQR query;
  int result = -1;
  const int failures = failEachAllocationOf([&] { result = query.setup(text, type, &operators); },
                                            [&] { expectCleanParseState(); });
  EXPECT_GT(failures, 3);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(accepted(query).size(), objects.size());
}

TEST_F(Allocation, FailedParseErrorReportThrows) {
  zqrQueryForQR query;
  int result = -1;
  failEachAllocationOf([&] { result = query.setup("x == \"a\" && y == 1", type, nullptr); },
                       [&] { expectCleanParseState(); });
  EXPECT_EQ(result, 0);
  expectCleanParseState();
}

TEST_F(Allocation, FailedKeyBuildThrowsAndTheQueryStaysUsable) {
  ASSERT_TRUE(store.createIndex(type, "x"));
  zqrQueryForQR query;
  ASSERT_EQ(query.setup("x > 2 && name =~ \"ap.*\" && price < 3.5", type, nullptr), 1);
  bool served = false;
  failEachAllocationOf([&] { served = query.buildLookupKey(zpiHandle<zzObj>(), type); },
                       [&] { EXPECT_EQ(accepted(query), (std::vector<size_t>{4})); });
  EXPECT_TRUE(served);
}

TEST_F(Allocation, FailedQualifierLifeThrows) {
  const RestoresInstalledPlugin restore;
  zqrPlugin plugin;
  failEachAllocationOf(
      [&] {
        std::unique_ptr<zzVirtualObjectQualifier> qualifier(
            plugin.createObjectQualifier(type, u"name == \"fig\" || x == 1"));
        qualifier->prepare();
        qualifier->buildLookupKey(zpiHandle<zzObj>());
        int status = 0;
        EXPECT_TRUE(qualifier->qualifies(objects[5], nullptr, &status));
      },
      [&] { expectCleanParseState(); });
}

}  // namespace

namespace {

// The batch form is made on the first batch.  Whichever allocation of the
// setup or of that first batch fails, the setup throws or the batches (that
// one and the next) answer as the objects do.
TEST_F(Allocation, AnyFailedAllocationOfASetupOrFirstBatchLeavesBatchesAnsweringAsObjects) {
  const char* text = "x > 2 && name =~ \"ap.*\" || price * 2 < 3.5 && !(y == 10)";
  const std::vector<uint32_t> expected{1, 4, 5};
  for (long n = 1;; ++n) {
    zqrQueryForQR query;
    std::vector<uint32_t> first(objects.size());
    std::vector<uint32_t> second(objects.size());
    size_t failures = 0;
    allocationCounter.arm();
    allocationCounter.failing = n;
    bool threw = false;
    try {
      query.setup(text, type, nullptr);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    if (!threw)
      first.resize(query.evaluateBatch(objects.data(), objects.size(), first.data(), failures));
    const bool failedOne = allocationCounter.failing == 0;
    allocationCounter.disarm();
    if (!threw) {
      second.resize(query.evaluateBatch(objects.data(), objects.size(), second.data(), failures));
      EXPECT_EQ(first, expected) << "allocation " << n;
      EXPECT_EQ(second, expected) << "allocation " << n;
      EXPECT_EQ(failures, 0u);
    }
    if (!failedOne || HasFailure() || n > 10000) break;
  }
}

}  // namespace

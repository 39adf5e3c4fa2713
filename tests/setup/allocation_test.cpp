// Every allocation of a setup, a key build and a qualifier's life may fail:
// the out-of-memory exception reaches the caller, the parser's lock is free
// and nothing leaks (the sanitizer build checks the last at exit).  This file
// replaces the program's global allocation functions with ones that can be
// told to fail the n-th allocation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "setuptest.h"

using namespace setuptest;

namespace {

bool armed = false;
int allocations = 0;
int failingAllocation = 0;  // while armed, the n-th allocation throws

// The regular-expression engine under the kernel loses parts of its own when
// an allocation inside it throws; its allocations are not failed, so that
// what leaks here is ours.
bool madeByTheRegexEngine(void* caller) {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libre2") != nullptr;
}

void* allocate(std::size_t size, void* caller) {
  if (armed && !madeByTheRegexEngine(caller) && ++allocations == failingAllocation)
    throw std::bad_alloc();
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return allocate(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, __builtin_return_address(0));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size, __builtin_return_address(0));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

class Allocation : public ItemStore {
 protected:
  // Runs operation with its n-th allocation failing, for n = 1, 2, ... until
  // it runs through; after each failure check() must hold.  Answers how many
  // runs failed.
  int failEachAllocationOf(const std::function<void()>& operation,
                           const std::function<void()>& check) {
    for (int n = 1;; ++n) {
      allocations = 0;
      failingAllocation = n;
      armed = true;
      bool failed = false;
      try {
        operation();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      armed = false;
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
  armed = true;
  delete new int(1);
  armed = false;
  EXPECT_EQ(allocations, 1);
}

TEST_F(Allocation, FailedSetupThrowsAndLeavesNoTree) {
  const char* text = "x > 2 && name =~ \"ap.*\" || price * 2 < 3.5 && !(y == 10)";
  zqrQueryForQR query;
  int result = -1;
  const int failures = failEachAllocationOf([&] { result = query.setup(text, type, nullptr); },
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

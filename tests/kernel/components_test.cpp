/*
 * Registers components and tears them down, checking the order and number of teardowns and what
 * stays registered. The teardown functions push a number each into one shared vector or bump a
 * counter, so a test reads back which ran and when. The register outlives a single test, so the
 * fixture empties it before and after each one.
 */
#include "zkernel/components.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

std::vector<int> teardownOrder;
void tearDownA() { teardownOrder.push_back(1); }
void tearDownB() { teardownOrder.push_back(2); }
void tearDownC() { teardownOrder.push_back(3); }
// Registers its own index again while the teardown is still running. The new entry has to survive
// that pass and not be run by it.
void reRegisterDuringTeardown() {
  teardownOrder.push_back(4);
  zcmComponentRegister(44, tearDownA, 0, nullptr, nullptr, nullptr);
}

class ComponentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zpiProcessInit();
    zpiProcessInit();  // any number of calls
    zcmProcessInit();
    // Must come before the clear, because tearing down leftovers can itself push numbers into the
    // vector.
    zcmTeardownComponents();
    teardownOrder.clear();
  }
  void TearDown() override { zcmTeardownComponents(); }
};

TEST_F(ComponentsTest, TeardownRunsNewestFirstAndUnregisters) {
  zcmComponentRegister(11, tearDownA, 0, nullptr, nullptr, nullptr);
  zcmComponentRegister(12, tearDownB, 0, nullptr, nullptr, nullptr);
  zcmComponentRegister(13, tearDownC, 0, nullptr, nullptr, nullptr);
  EXPECT_TRUE(zcmIsComponentRegistered(13));
  EXPECT_FALSE(zcmIsComponentRegistered(14));

  zcmTeardownComponents();
  EXPECT_EQ(teardownOrder, (std::vector<int>{3, 2, 1}));
  EXPECT_FALSE(zcmIsComponentRegistered(11));
  EXPECT_FALSE(zcmIsComponentRegistered(13));

  // Nothing is left to tear down a second time.
  zcmTeardownComponents();
  EXPECT_EQ(teardownOrder.size(), 3u);
}

TEST_F(ComponentsTest, ComponentRegistersOnlyOnce) {
  zcmComponentRegister(13, tearDownA, 0, nullptr, nullptr, nullptr);
  zcmComponentRegister(13, tearDownB, 0, nullptr, nullptr, nullptr);
  zcmTeardownComponents();
  // The first registration wins: the repeat neither replaces tearDownA with tearDownB, which would
  // give 2, nor adds a second run.
  EXPECT_EQ(teardownOrder, (std::vector<int>{1}));
}

TEST_F(ComponentsTest, TeardownMayRegisterAgainAndNullTeardownIsSkipped) {
  zcmComponentRegister(43, nullptr, 0, nullptr, nullptr, nullptr);
  zcmComponentRegister(44, reRegisterDuringTeardown, 0, nullptr, nullptr, nullptr);
  zcmTeardownComponents();
  EXPECT_EQ(teardownOrder, (std::vector<int>{4}));
  EXPECT_FALSE(zcmIsComponentRegistered(43));
  EXPECT_TRUE(zcmIsComponentRegistered(44));  // registered anew by its teardown
}

std::atomic<int> concurrentTeardowns{0};
void countTeardown() { ++concurrentTeardowns; }

// Threads racing to register the same components still register each once.
TEST_F(ComponentsTest, ConcurrentRegistrationRegistersOnce) {
  concurrentTeardowns = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int index = 100; index < 150; ++index) {
        zpiProcessInit();
        // Another thread may register the index between this test and the call, so registration
        // itself has to settle the race. The unconditional call below then repeats it for an index
        // that is already present.
        if (!zcmIsComponentRegistered(index))
          zcmComponentRegister(index, countTeardown, 0, nullptr, nullptr, nullptr);
        zcmComponentRegister(index, countTeardown, 0, nullptr, nullptr, nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int index = 100; index < 150; ++index) EXPECT_TRUE(zcmIsComponentRegistered(index));
  zcmTeardownComponents();
  // Indexes 100 to 149 give 50 teardowns, however many of the 8 threads tried each one.
  EXPECT_EQ(concurrentTeardowns.load(), 50);
  EXPECT_FALSE(zcmIsComponentRegistered(100));
}

}  // namespace

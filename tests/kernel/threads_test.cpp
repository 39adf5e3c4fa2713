/*
 * Checks that each thread gets a session of its own, starting with no handler set and nothing
 * silenced, and that the mutex excludes other threads and may be destructed twice. The session
 * test changes the running thread's session, so it puts the defaults back for tests that follow.
 */
#include "zkernel/threads.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "zkernel/errors.h"

namespace {

zcmSession* session() { return static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent)); }

TEST(SessionTest, EachThreadHasItsOwnSession) {
  zcmSession* mine = session();
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine, session());
  mine->errorHandler = zzNullErrorHandler;
  mine->errorsSilenced = 1;

  zcmSession* theirs = nullptr;
  zcmSession seenThere{};
  std::thread([&] {
    theirs = session();
    // The copy is taken before the write below and while the thread still runs; after the join
    // only the pointer's value is compared, never what it points to.
    seenThere = *theirs;
    theirs->errorsSilenced = 7;
  }).join();

  EXPECT_NE(theirs, mine);
  EXPECT_EQ(seenThere.errorHandler, nullptr);  // a new thread starts with the kernel's handler
  EXPECT_EQ(seenThere.errorsSilenced, 0);
  EXPECT_EQ(mine->errorHandler, zzNullErrorHandler);
  EXPECT_EQ(mine->errorsSilenced, 1);
  *mine = zcmSession{nullptr, 0};
}

TEST(SessionTest, UnknownThreadVariableIsNull) {
  EXPECT_EQ(zosThreadVariableGet(static_cast<zosThreadVariable>(99)), nullptr);
}

TEST(MutexTest, SerialisesThreadsAndDestructIsRepeatable) {
  zosMutex* mutex = nullptr;
  zosMutexConstruct(&mutex);
  ASSERT_NE(mutex, nullptr);

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        zosMutexLock(mutex);
        ++counter;
        zosMutexUnlock(mutex);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads add 20000 each; an increment lost to a race would leave the sum short.
  EXPECT_EQ(counter, 80000);

  zosMutexDestruct(&mutex);
  EXPECT_EQ(mutex, nullptr);
  zosMutexDestruct(&mutex);
  zosMutexDestruct(nullptr);
}

}  // namespace

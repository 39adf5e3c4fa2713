// The kernel's worker pool: workers kept and reused, each job started with a
// new thread's kernel state, failures carried back to the caller, callers on
// several threads (and inside a job) at once, and a forked child that has
// none of its parent's threads.
#include "zkernel/workers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zkernel/errors.h"
#include "zkernel/threads.h"

namespace {

zcmSession& session() { return *static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent)); }

// Runs help on exactly `helpers` workers: the caller's work waits until every
// help has begun, so none is withdrawn for having woken late.  Returns the
// threads that ran help.
std::set<std::thread::id> runOnAll(
    unsigned helpers, const std::function<void()>& each = [] {}) {
  std::mutex lock;
  std::set<std::thread::id> ran;
  std::atomic<unsigned> begun{0};
  const std::function<void()> help = [&] {
    begun.fetch_add(1);
    each();
    const std::lock_guard<std::mutex> hold(lock);
    ran.insert(std::this_thread::get_id());
  };
  const std::function<void()> work = [&] {
    while (begun.load() < helpers) std::this_thread::yield();
  };
  EXPECT_EQ(zk::runBeside(helpers, help, work), helpers);
  return ran;
}

TEST(WorkerPool, HelpersRunBesideTheCallerOnWorkersKeptForTheNextRun) {
  const std::set<std::thread::id> first = runOnAll(4);
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(first.count(std::this_thread::get_id()), 0u);
  const size_t made = zk::pooledWorkers();
  EXPECT_GE(made, 4u);
  for (int run = 0; run < 20; ++run) {
    const std::set<std::thread::id> again = runOnAll(3);
    EXPECT_EQ(again.size(), 3u);
  }
  EXPECT_EQ(zk::pooledWorkers(), made);  // no thread started for a run that idle ones serve
  EXPECT_EQ(zk::runBeside(
                0, [] { ADD_FAILURE() << "no helper was asked for"; }, [] {}),
            0u);
}

// Each helper knows its place, and a caller that asks for as many helpers
// again gets the same workers in the same places: what lets the query path
// give each place the same part of a class query after query.
TEST(WorkerPool, ACallerAskingAgainGetsTheSameWorkersInTheSamePlaces) {
  const auto placesOf = [](unsigned helpers) {
    std::mutex lock;
    std::map<unsigned, std::thread::id> places;
    runOnAll(helpers, [&] {
      const std::lock_guard<std::mutex> hold(lock);
      places.emplace(zk::helperPlace(), std::this_thread::get_id());
    });
    return places;
  };
  const std::map<unsigned, std::thread::id> first = placesOf(4);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first.begin()->first, 1u);
  EXPECT_EQ(first.rbegin()->first, 4u);
  placesOf(6);  // more workers in between, in another order
  EXPECT_EQ(placesOf(4), first);
  EXPECT_EQ(zk::helperPlace(), 0u);  // the caller is in no place
}

// However late helpers wake, the return value counts the ones that ran, and
// those that did not run never do after the caller has gone on.
TEST(WorkerPool, HelpersThatWakeAfterTheWorkIsDoneAreWithdrawn) {
  for (int run = 0; run < 50; ++run) {
    std::atomic<unsigned> ran{0};
    const unsigned counted = zk::runBeside(
        8, [&] { ran.fetch_add(1); }, [] {});
    EXPECT_EQ(counted, ran.load());
    EXPECT_LE(counted, 8u);
  }
}

// A worker begins each job as a new thread: an error handler, silencing or
// error context left by an earlier job must not reach a later caller's job.
TEST(WorkerPool, EachJobStartsWithANewThreadsKernelState) {
  // Every worker of the pool, so that the second run meets dirtied ones.
  const auto all = static_cast<unsigned>(std::max<size_t>(3, zk::pooledWorkers()));
  runOnAll(all, [] {
    session() = zcmSession{zzNullErrorHandler, 1};
    // Lives as long as the worker: its link stays in the thread's chain.
    thread_local zzWithErrorContext leftBehind("left behind");
  });
  std::atomic<int> fresh{0};
  runOnAll(all, [&] {
    const zcmSession& seen = session();
    if (seen.errorHandler == nullptr && seen.errorsSilenced == 0 &&
        zk::currentErrorContext().empty())
      fresh.fetch_add(1);
  });
  EXPECT_EQ(fresh.load(), static_cast<int>(all));
}

TEST(WorkerPool, AFailureReachesTheCallerAfterEveryHelperReturned) {
  std::atomic<unsigned> returned{0};
  const std::function<void()> failingHelp = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    returned.fetch_add(1);
    throw std::runtime_error("help");
  };
  std::atomic<unsigned> begun{0};
  EXPECT_THROW(zk::runBeside(
                   3,
                   [&] {
                     begun.fetch_add(1);
                     failingHelp();
                   },
                   [&] {
                     while (begun.load() < 3) std::this_thread::yield();
                   }),
               std::runtime_error);
  EXPECT_EQ(returned.load(), 3u);

  // The caller's own failure wins over a helper's.
  try {
    zk::runBeside(
        2, [] { throw std::logic_error("help"); }, [] { throw std::runtime_error("work"); });
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "work");
  }
  EXPECT_EQ(runOnAll(3).size(), 3u);  // the workers are still there to serve
}

// Callers on several threads at once, and a job that is itself a caller: no
// caller waits for a busy worker, so none of this can deadlock.
TEST(WorkerPool, CallersOnSeveralThreadsAndInsideAJobShareThePool) {
  std::atomic<unsigned> nested{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c)
    callers.emplace_back([&] {
      for (int run = 0; run < 20; ++run) runOnAll(2, [&] { nested += runOnAll(1).size(); });
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(nested.load(), 6u * 20 * 2);
}

// fork copies only the calling thread: the child must not count on its
// parent's workers, and makes its own.  (ThreadSanitizer refuses to start
// threads in the child of a threaded process, so it skips this.)
TEST(WorkerPool, AForkedChildMakesWorkersOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "no threads after fork under ThreadSanitizer";
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "no threads after fork under ThreadSanitizer";
#endif
#endif
  ASSERT_EQ(runOnAll(3).size(), 3u);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);  // a child left waiting for its parent's workers fails instead of hanging
    std::atomic<unsigned> ran{0};
    std::atomic<unsigned> begun{0};
    zk::runBeside(
        3,
        [&] {
          begun.fetch_add(1);
          ran.fetch_add(1);
        },
        [&] {
          while (begun.load() < 3) std::this_thread::yield();
        });
    _exit(ran.load() == 3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(runOnAll(3).size(), 3u);
}

}  // namespace

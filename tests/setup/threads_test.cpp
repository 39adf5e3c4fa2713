// Parses from many threads at once are serialised by the parser's lock;
// separate trees evaluate in parallel.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "setuptest.h"

using namespace setuptest;

namespace {

constexpr int threadCount = 16;

// Text and expected answers for thread i, so that threads parse different
// predicates and a mixed-up parse state shows in the answers.
struct Work {
  std::string text;
  std::vector<size_t> expected;
};

Work workOf(int thread) {
  // Limits run from 1 to 6 and repeat: threads 0, 6 and 12 all ask x <= 1, while thread 15 asks x
  // <= 4.
  const int limit = thread % 6 + 1;  // x <= limit
  std::vector<size_t> expected;
  // The loop does not test y / 10 == x, so the expected answers hold only while that is true of
  // each item the other two conditions let through.
  for (size_t i = 0; i < items().size(); ++i)
    if (items()[i].x <= limit && items()[i].name[0] != 'z') expected.push_back(i);
  return {"x <= " + std::to_string(limit) + " && !(name =~ \"z.*\") && y / 10 == x", expected};
}

class Threads : public ItemStore {};

TEST_F(Threads, ParsesRunAtOnceFromManyThreads) {
  constexpr int rounds = 20;
  // Each thread writes its own element of the fixed array, so no lock is needed; the checks wait
  // until after the join.
  std::array<std::vector<std::vector<size_t>>, threadCount> answers;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      const Work work = workOf(t);
      // Counts this thread in, then waits for all 16, so that the first parses start together.
      ready.fetch_add(1);
      while (ready.load() < threadCount) std::this_thread::yield();
      for (int round = 0; round < rounds; ++round) {
        zqrQueryForQR query;
        if (query.setup(work.text.c_str(), type, nullptr) != 1) {
          answers[t].push_back({});
          continue;
        }
        answers[t].push_back(accepted(query));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < threadCount; ++t) {
    const Work work = workOf(t);
    ASSERT_EQ(answers[t].size(), size_t{rounds});
    for (const auto& answer : answers[t]) EXPECT_EQ(answer, work.expected) << work.text;
  }
  EXPECT_TRUE(signalledMessages().empty());
  EXPECT_EQ(parseResult, nullptr);
}

TEST_F(Threads, SeparateTreesEvaluateInParallel) {
  std::vector<std::unique_ptr<zqrQueryForQR>> queries;
  for (int t = 0; t < threadCount; ++t) {
    queries.push_back(std::make_unique<zqrQueryForQR>());
    ASSERT_EQ(queries.back()->setup(workOf(t).text.c_str(), type, nullptr), 1);
  }
  // An array of bool gives each thread a separate object to write; std::vector<bool> packs its
  // flags into shared words, and the threads would race.
  std::array<bool, threadCount> allRight{};
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      const Work work = workOf(t);
      bool right = true;
      // After the first wrong answer && skips the remaining evaluations and right stays false.
      for (int round = 0; round < 200; ++round)
        right = right && accepted(*queries[t]) == work.expected;
      allRight[t] = right;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < threadCount; ++t) EXPECT_TRUE(allRight[t]) << workOf(t).text;
}

}  // namespace

// The soak: many threads at once, each parsing random predicates (valid and
// not) with its own user operator set, evaluating its own trees object by
// object and in batches, and building lookup keys; then every answer is
// computed again on one thread and must be the same.  For the first half of
// the time the threads share a store in memory; for the second, snapshots of
// a database file opened read-only while another process (this program with
// --load) loads into it, each snapshot checked to hold whole loads only.
//
//   zqr_soak SECONDS [THREADS]   (default 16 threads)
// Exit status 0 when every answer agreed, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "database.h"
#include "world.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t soakInMemory(double seconds, unsigned threads, size_t& mismatches) {
  const soak::World world = soak::makeWorld();
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(seconds));
  std::vector<std::vector<soak::Answer>> answers(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      soak::quiet();
      for (uint64_t k = 0; Clock::now() < deadline; ++k)
        answers[t].push_back(soak::answer(world, (uint64_t{t} << 32) | k));
    });
  }
  for (std::thread& worker : workers) worker.join();

  size_t total = 0;
  for (const std::vector<soak::Answer>& own : answers) {
    for (const soak::Answer& concurrent : own) {
      ++total;
      const soak::Answer alone = soak::answer(world, concurrent.seed);
      if (concurrent.broken || alone.broken || alone.digest != concurrent.digest) {
        if (++mismatches <= 5)
          std::fprintf(stderr, "soak: predicate %s answered otherwise on its own\n",
                       soak::predicateOf(concurrent.seed).c_str());
      }
    }
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
    return soak::runLoader(argv[2], std::atof(argv[3]));
  if (argc < 2) {
    std::fprintf(stderr, "usage: zqr_soak SECONDS [THREADS]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 16;
  soak::quiet();
  // Evaluation diagnostics ("invalid operator") would flood the output.
  if (!std::freopen("/dev/null", "w", stdout)) return 2;

  size_t mismatches = 0;
  const size_t total = soakInMemory(seconds / 2, threads, mismatches);
  std::fprintf(
      stderr,
      "soak: %u threads, %.1f s over a store in memory, %zu predicates, %zu disagreements\n",
      threads, seconds / 2, total, mismatches);

  const soak::DatabaseSoak db = soak::soakDatabase(seconds / 2, threads, "/proc/self/exe");
  std::fprintf(stderr,
               "soak: %u threads, %.1f s over a database while another process loads into it: "
               "%zu snapshots of %llu to %llu objects, %zu loads, %zu predicates, %zu "
               "disagreements, %zu snapshots that are not whole loads%s\n",
               threads, seconds / 2, db.rounds, static_cast<unsigned long long>(db.fewest),
               static_cast<unsigned long long>(db.most), db.loads, db.predicates, db.disagreements,
               db.damagedSnapshots, db.loaderFailed ? ", the loader failed" : "");
  const bool good = mismatches == 0 && total > 0 && db.disagreements == 0 && db.predicates > 0 &&
                    db.damagedSnapshots == 0 && !db.loaderFailed && db.loads > 0;
  return good ? 0 : 1;
}

#include "database.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "world.h"
#include "zkernel/database.h"

extern char** environ;

namespace soak {
namespace {

// Each load adds this many items; the loads stop at kMostItems, so that a
// long soak's snapshots stay a size a thread answers a predicate over in
// milliseconds.
constexpr uint64_t kLoadItems = 250;
constexpr uint64_t kMostItems = kObjects + 100 * kLoadItems;

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
  return Clock::now() +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

bool makeDatabase(const std::string& path) {
  zk::Store& store = zk::Store::instance();
  store.reset();
  makeWorld();
  std::string message;
  auto db = zk::Database::open(path, zk::DatabaseMode::create, message);
  const bool saved = db != nullptr && db->save("", message);
  if (!saved) std::fprintf(stderr, "soak: %s\n", message.c_str());
  db.reset();
  store.reset();
  return saved;
}

pid_t startLoader(const char* self, const std::string& path, double seconds) {
  std::string duration = std::to_string(seconds);
  std::vector<char*> arguments{const_cast<char*>(self), const_cast<char*>("--load"),
                               const_cast<char*>(path.c_str()), duration.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, self, nullptr, nullptr, arguments.data(), environ) != 0) return -1;
  return pid;
}

// A snapshot holds the first items and whole loads only, each item with
// the values of its ordinal.
bool wholeLoads(const zk::Store& store, const World& world) {
  const uint64_t n = world.objects.size();
  if (n < kObjects || (n - kObjects) % kLoadItems != 0) return false;
  for (uint64_t i = 0; i < n; ++i)
    if (!holdsItsValues(store, world.type, world.objects[i], i)) return false;
  return true;
}

// One snapshot: the threads answer predicates over it for `seconds`, then
// each answer is computed again on this thread.
void readSnapshot(const World& world, double seconds, unsigned threads, uint64_t round,
                  DatabaseSoak& result) {
  const Clock::time_point deadline = after(seconds);
  std::vector<std::vector<Answer>> answers(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      quiet();
      // Seeds of their own, apart from the in-memory phase's.
      const uint64_t base = (uint64_t{1} << 63) | (round << 40) | (uint64_t{t} << 32);
      for (uint64_t k = 0; Clock::now() < deadline; ++k)
        answers[t].push_back(answer(world, base | k));
    });
  for (std::thread& worker : workers) worker.join();
  for (const std::vector<Answer>& own : answers)
    for (const Answer& concurrent : own) {
      ++result.predicates;
      const Answer alone = answer(world, concurrent.seed);
      if (concurrent.broken || alone.broken || alone.digest != concurrent.digest) {
        if (++result.disagreements <= 5)
          std::fprintf(stderr, "soak: over the database, %s answered otherwise on its own\n",
                       predicateOf(concurrent.seed).c_str());
      }
    }
}

}  // namespace

DatabaseSoak soakDatabase(double seconds, unsigned threads, const char* self) {
  DatabaseSoak result;
  std::string pattern = (std::filesystem::temp_directory_path() / "zqr-soak-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    result.loaderFailed = true;
    return result;
  }
  const std::string path = pattern + "/soak.zdb";
  const pid_t loader = makeDatabase(path) ? startLoader(self, path, seconds) : -1;
  if (loader < 0) {
    result.loaderFailed = true;
    std::filesystem::remove_all(pattern);
    return result;
  }
  // About ten snapshots, each read for a quarter of a second at least, so
  // that a short run sees a load's snapshot too.
  const double roundSeconds = std::clamp(seconds / 10, 0.25, 10.0);
  const Clock::time_point deadline = after(seconds);
  zk::Store& store = zk::Store::instance();
  // Two snapshots at least, the second after loads have begun.
  for (uint64_t round = 0; round < 2 || Clock::now() < deadline; ++round) {
    std::string message;
    store.reset();
    auto db = zk::Database::open(path, zk::DatabaseMode::readOnly, message);
    if (db == nullptr || !db->attach(message)) {
      std::fprintf(stderr, "soak: a snapshot did not open: %s\n", message.c_str());
      ++result.damagedSnapshots;
      break;
    }
    World world;
    world.type = store.classNamed("Item");
    world.objects = store.objectsOf(world.type);
    if (!wholeLoads(store, world)) ++result.damagedSnapshots;
    const uint64_t n = world.objects.size();
    result.fewest = result.rounds == 0 ? n : std::min(result.fewest, n);
    result.most = std::max(result.most, n);
    ++result.rounds;
    readSnapshot(world, roundSeconds, threads, round, result);
    db.reset();
    store.reset();
  }
  int status = 0;
  if (waitpid(loader, &status, 0) != loader || !WIFEXITED(status)) {
    result.loaderFailed = true;
  } else {
    result.loaderFailed = WEXITSTATUS(status) != 0;
  }
  // Every load adds the same number of items: the last count tells them.
  {
    std::string message;
    auto db = zk::Database::open(path, zk::DatabaseMode::readOnly, message);
    if (db != nullptr && db->attach(message))
      result.loads = (store.objectCount(store.classNamed("Item")) - kObjects) / kLoadItems;
    db.reset();
    store.reset();
  }
  std::filesystem::remove_all(pattern);
  return result;
}

int runLoader(const char* path, double seconds) {
  quiet();
  const Clock::time_point deadline = after(seconds * 0.9);
  // The loads spread over the time the readers read, ending with it.
  const auto pause = std::chrono::duration<double>(seconds * 0.9 / 100);
  zk::Store& store = zk::Store::instance();
  while (Clock::now() < deadline) {
    std::string message;
    store.reset();
    auto db = zk::Database::open(path, zk::DatabaseMode::readWrite, message);
    if (db == nullptr || !db->attach(message)) {
      std::fprintf(stderr, "soak loader: %s\n", message.c_str());
      return 1;
    }
    const uint32_t type = store.classNamed("Item");
    const uint64_t n = store.objectCount(type);
    if (n >= kMostItems) break;
    for (uint64_t i = n; i < n + kLoadItems; ++i)
      if (!fillItem(store, type, store.createObject(type), i)) {
        std::fprintf(stderr, "soak loader: item %llu was not written\n",
                     static_cast<unsigned long long>(i));
        return 1;
      }
    if (!db->save("", message)) {
      std::fprintf(stderr, "soak loader: %s\n", message.c_str());
      return 1;
    }
    db.reset();
    std::this_thread::sleep_for(pause);
  }
  store.reset();
  return 0;
}

}  // namespace soak

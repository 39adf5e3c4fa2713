// The soak: many threads at once, each parsing random predicates (valid and
// not) with its own user operator set, evaluating its own trees object by
// object and in batches over one shared store, and building lookup keys;
// then every answer is computed again on one thread and must be the same.
//
//   zqr_soak SECONDS [THREADS]   (default 16 threads)
// Exit status 0 when every answer agreed, 1 otherwise.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qr/useroperators.h"
#include "qr/zqrSetup.h"
#include "zkernel/errors.h"
#include "zkernel/store.h"
#include "zkernel/threads.h"

namespace {

constexpr size_t kObjects = 3000;

struct World {
  uint32_t type = 0;
  std::vector<zpiHandle<zzObj>> objects;
};

World makeWorld() {
  zk::Store& store = zk::Store::instance();
  World world;
  world.type = store.defineClass("Item", {{"x", ztiInt32},
                                          {"y", ztiInt64},
                                          {"price", ztiFloat64},
                                          {"name", ztiChar, 16},
                                          {"tag", ztiChar16, 8},
                                          {"list", ztiInt16, 0, 3}});
  std::mt19937 random(12345);
  const auto slot = [&](const char* path) { return *store.slot(world.type, path); };
  const zk::Slot x = slot("x"), y = slot("y"), price = slot("price"), name = slot("name"),
                 tag = slot("tag"), element = slot("list[1]");
  const char* names[] = {"apple", "apricot", "banana", "Zoe1234", "zoe99", "fig", "", "a.b"};
  for (size_t i = 0; i < kObjects; ++i) {
    const zpiHandle<zzObj> object = store.createObject(world.type);
    store.setInteger(object, x, static_cast<int64_t>(random() % 200) - 100);
    store.setInteger(object, y, static_cast<int64_t>(random()) - (int64_t{1} << 31));
    store.setFloat(object, price, static_cast<double>(random() % 10000) / 100.0);
    store.setText(object, name, names[random() % 8]);
    store.setText(object, tag, names[random() % 8]);
    store.setInteger(object, element, static_cast<int64_t>(random() % 7));
    world.objects.push_back(object);
  }
  store.createIndex(world.type, "x");
  store.createIndex(world.type, "name");
  store.createIndex(world.type, "price");
  return world;
}

// A predicate from the seed: mostly valid, some broken on purpose.
class PredicateMaker {
 public:
  explicit PredicateMaker(uint64_t seed) : random_(seed) {}

  std::string make() {
    std::string text = condition(0);
    if (pick(6) == 0) breakIt(text);
    return text;
  }

 private:
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  std::string number() {
    switch (pick(4)) {
      case 0:
        return std::to_string(static_cast<int>(pick(200)) - 100);
      case 1:
        return std::to_string(pick(100)) + "." + std::to_string(pick(100));
      case 2:
        return "0x" + std::to_string(pick(90) + 10);
      default:
        return "-" + std::to_string(pick(50));
    }
  }

  std::string numericValue(int depth) {
    static const char* fields[] = {"x", "y", "price", "list[1]", "list[2]"};
    if (depth > 2 || pick(3) != 0) return pick(2) ? fields[pick(5)] : number();
    static const char* ops[] = {" + ", " - ", " * ", " / ", " % "};
    std::string op = ops[pick(5)];
    return "(" + numericValue(depth + 1) + op + numericValue(depth + 1) + ")";
  }

  std::string comparison() {
    static const char* relations[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
    static const char* texts[] = {"\"apple\"", "\"Zoe1234\"", "\"fig\"", "\"\""};
    static const char* patterns[] = {"\"ap.*\"", "\"Zoe1.*\"", "\"[a-f].*\"", "\".*9\"",
                                     "\"a+*\"",  "\"(\"",      "\"a{1001}\""};
    switch (pick(6)) {
      case 0:
        return std::string(pick(2) ? "name" : "tag") + relations[pick(6)] + texts[pick(4)];
      case 1:
        return std::string("name") + (pick(2) ? " =~ " : " !~~ ") + patterns[pick(7)];
      case 2:
        return std::string("x near ") + number();
      default:
        return numericValue(0) + relations[pick(6)] + numericValue(0);
    }
  }

  std::string condition(int depth) {
    if (depth > 4 || pick(3) == 0) return comparison();
    switch (pick(4)) {
      case 0:
        return "!(" + condition(depth + 1) + ")";
      case 1:
        return "(" + condition(depth + 1) + " || " + condition(depth + 1) + ")";
      default:
        return condition(depth + 1) + " && " + condition(depth + 1);
    }
  }

  void breakIt(std::string& text) {
    const size_t at = pick(static_cast<uint32_t>(text.size()));
    static const char* junk[] = {"(", ")", "&&", "\"", "=~~", "#", "z", "1e999"};
    if (pick(2))
      text.erase(at, 1);
    else
      text.insert(at, junk[pick(8)]);
  }

  std::mt19937_64 random_;
};

bool near(const void* left, const void* right, int32_t, int32_t) {
  return left && right && *static_cast<const int32_t*>(left) % 2 == 0;
}

// What one predicate answered, reduced to a number that any difference
// changes.
struct Answer {
  uint64_t seed = 0;
  uint64_t digest = 0;
  bool broken = false;  // the batch form, the second run or the key disagreed
};

uint64_t mix(uint64_t digest, uint64_t value) {
  return (digest ^ value) * 0x100000001B3ull + (digest >> 29);
}

Answer answer(const World& world, uint64_t seed) {
  Answer result{seed, 0, false};
  const std::string text = PredicateMaker(seed).make();
  // Each predicate gets a set of its own, registered afresh.
  zqrUserOperatorSet operators;
  operators.registerOperator("near", near);
  operators.registerOperator("far", near);

  zqrQueryForQR query;
  const int accepted = query.setup(text.c_str(), world.type, &operators);
  result.digest = mix(0, static_cast<uint64_t>(accepted));
  if (!accepted) return result;

  std::vector<zpiHandle<zzObj>> objects = world.objects;
  std::vector<uint32_t> byObject;
  size_t failuresByObject = 0;
  for (uint32_t i = 0; i < objects.size(); ++i) {
    int status = 0;
    if (query.evaluate(objects[i], &status)) byObject.push_back(i);
    if (status == 0) ++failuresByObject;
  }
  std::vector<uint32_t> inBatches(objects.size());
  size_t failuresInBatches = 0;
  inBatches.resize(
      query.evaluateBatch(objects.data(), objects.size(), inBatches.data(), failuresInBatches));
  if (inBatches != byObject || failuresInBatches != failuresByObject) result.broken = true;

  if (query.buildLookupKey(zpiHandle<zzObj>(), world.type) && query.getLookupKey()) {
    std::vector<zpiHandle<zzObj>> candidates;
    if (zk::Store::instance().selectCandidates(*query.getLookupKey(), candidates)) {
      size_t found = 0;
      for (uint32_t i : byObject)
        for (const zpiHandle<zzObj>& candidate : candidates)
          if (candidate == objects[i]) {
            ++found;
            break;
          }
      if (found != byObject.size()) result.broken = true;
    }
  }
  for (uint32_t i : byObject) result.digest = mix(result.digest, i);
  result.digest = mix(result.digest, failuresByObject);
  return result;
}

void quiet() {
  static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))->errorHandler =
      zzNullErrorHandler;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zqr_soak SECONDS [THREADS]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 16;
  quiet();
  // Evaluation diagnostics ("invalid operator") would flood the output.
  if (!std::freopen("/dev/null", "w", stdout)) return 2;
  const World world = makeWorld();

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds));
  std::vector<std::vector<Answer>> answers(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      quiet();
      for (uint64_t k = 0; std::chrono::steady_clock::now() < deadline; ++k)
        answers[t].push_back(answer(world, (uint64_t{t} << 32) | k));
    });
  }
  for (std::thread& worker : workers) worker.join();

  size_t total = 0;
  size_t mismatches = 0;
  for (const std::vector<Answer>& own : answers) {
    for (const Answer& concurrent : own) {
      ++total;
      const Answer alone = answer(world, concurrent.seed);
      if (concurrent.broken || alone.broken || alone.digest != concurrent.digest) {
        if (++mismatches <= 5)
          std::fprintf(stderr, "soak: predicate %s answered otherwise on its own\n",
                       PredicateMaker(concurrent.seed).make().c_str());
      }
    }
  }
  std::fprintf(stderr, "soak: %u threads, %.0f s, %zu predicates, %zu disagreements\n", threads,
               seconds, total, mismatches);
  return mismatches == 0 && total > 0 ? 0 : 1;
}

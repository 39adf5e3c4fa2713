/*
 * Builds the store the soak queries and answers one predicate over it, with everything random
 * derived from a number: a predicate from its seed, an item's values from its ordinal. makeWorld
 * defines the class, fills it and indexes it; after that answer works on a const World and keeps
 * its query, operator set and results local, so many threads can call it at once. It turns the
 * seed into text, parses it, evaluates it object by object and in batches, checks the lookup key's
 * candidates and folds the outcome into a digest that a second call with the same seed must
 * reproduce.
 */
#include "world.h"

#include <cstring>
#include <random>

#include "qr/useroperators.h"
#include "qr/zqrSetup.h"
#include "zkernel/errors.h"
#include "zkernel/threads.h"

namespace soak {
namespace {

const char* const names[] = {"apple", "apricot", "banana", "Zoe1234", "zoe99", "fig", "", "a.b"};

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
        // Decimal digits set behind 0x: a pick of 41 gives 0x51, which reads as 81.
        return "0x" + std::to_string(pick(90) + 10);
      default:
        return "-" + std::to_string(pick(50));
    }
  }

  std::string numericValue(int depth) {
    static const char* fields[] = {"x", "y", "price", "list[1]", "list[2]"};
    // A leaf two times in three, and always from depth 3 on, so operations nest at most three
    // deep.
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
    // Two calls in three go on, and those make 1.75 further conditions on average, so about 1.17
    // follow each call: the depth limit, not chance, is what ends the growth.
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
    // The text holds at least one comparison, so its size is not zero. The result can still be
    // valid: erasing the 0 of x < 10 leaves x < 1.
    const size_t at = pick(static_cast<uint32_t>(text.size()));
    static const char* junk[] = {"(", ")", "&&", "\"", "=~~", "#", "z", "1e999"};
    if (pick(2))
      text.erase(at, 1);
    else
      text.insert(at, junk[pick(8)]);
  }

  std::mt19937_64 random_;
};

// Reads the left side as the int32_t that x is, and only asks that the right side is there: 4 is
// near anything, 7 is near nothing.
bool near(const void* left, const void* right, int32_t, int32_t) {
  return left && right && *static_cast<const int32_t*>(left) % 2 == 0;
}

// Multiplying carries a difference only to higher bits; the shifted term brings high bits back
// down. Order counts, and mix(0, 0) is 0, the digest of a refused predicate.
uint64_t mix(uint64_t digest, uint64_t value) {
  return (digest ^ value) * 0x100000001B3ull + (digest >> 29);
}

}  // namespace

Answer answer(const World& world, uint64_t seed) {
  Answer result{seed, 0, false};
  const std::string text = predicateOf(seed);
  // Each predicate gets a set of its own, registered afresh.
  zqrUserOperatorSet operators;
  operators.registerOperator("near", near);
  operators.registerOperator("far", near);

  // Declared after operators, so it is destroyed before the set whose address setup is given.
  zqrQueryForQR query;
  const int accepted = query.setup(text.c_str(), world.type, &operators);
  result.digest = mix(0, static_cast<uint64_t>(accepted));
  if (!accepted) return result;

  std::vector<zpiHandle<zzObj>> objects = world.objects;
  std::vector<uint32_t> byObject;
  size_t failuresByObject = 0;
  for (uint32_t i = 0; i < objects.size(); ++i) {
    // The status stays 0 unless evaluate sets it, and 0 counts as a failure.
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
      // The key may select too many objects but must not lose a match: with matches 3 and 8,
      // candidates 1, 3, 8 pass and 1, 3 do not. The break counts a match once even if its
      // candidate repeats.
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

std::string predicateOf(uint64_t seed) { return PredicateMaker(seed).make(); }

uint32_t defineItems(zk::Store& store) {
  return store.defineClass("Item", {{"x", ztiInt32},
                                    {"y", ztiInt64},
                                    {"price", ztiFloat64},
                                    {"name", ztiChar, 16},
                                    {"tag", ztiChar16, 8},
                                    {"list", ztiInt16, 0, 3}});
}

namespace {

struct ItemValues {
  int64_t x, y;
  double price;
  const char *name, *tag;
  int64_t element;
};

ItemValues valuesOf(uint64_t ordinal) {
  // The generator gives the same numbers in each process, so a loader and a reader agree on an
  // item. The draws below must keep their order, or items already in a file no longer match.
  std::mt19937 random(static_cast<uint32_t>(12345 + ordinal));
  ItemValues v{};
  v.x = static_cast<int64_t>(random() % 200) - 100;
  v.y = static_cast<int64_t>(random()) - (int64_t{1} << 31);
  v.price = static_cast<double>(random() % 10000) / 100.0;
  v.name = names[random() % 8];
  v.tag = names[random() % 8];
  v.element = static_cast<int64_t>(random() % 7);
  return v;
}

}  // namespace

bool fillItem(zk::Store& store, uint32_t type, zpiHandle<zzObj> object, uint64_t ordinal) {
  const auto slot = [&](const char* path) { return *store.slot(type, path); };
  const ItemValues v = valuesOf(ordinal);
  return store.setInteger(object, slot("x"), v.x) && store.setInteger(object, slot("y"), v.y) &&
         store.setFloat(object, slot("price"), v.price) &&
         store.setText(object, slot("name"), v.name) && store.setText(object, slot("tag"), v.tag) &&
         store.setInteger(object, slot("list[1]"), v.element);
}

bool holdsItsValues(const zk::Store& store, uint32_t type, zpiHandle<zzObj> object,
                    uint64_t ordinal) {
  const ItemValues v = valuesOf(ordinal);
  const void* x = store.valueOf(object, *store.slot(type, "x"));
  const void* name = store.valueOf(object, *store.slot(type, "name"));
  // An absent x leaves this at 0, which the null test below keeps from passing for a stored 0.
  int32_t stored = 0;
  if (x != nullptr) std::memcpy(&stored, x, sizeof stored);
  return x != nullptr && name != nullptr && stored == v.x &&
         std::strcmp(static_cast<const char*>(name), v.name) == 0;
}

World makeWorld() {
  zk::Store& store = zk::Store::instance();
  World world;
  world.type = defineItems(store);
  for (size_t i = 0; i < kObjects; ++i) {
    const zpiHandle<zzObj> object = store.createObject(world.type);
    fillItem(store, world.type, object, i);
    // Position equals ordinal, which is what the indices in answer count by.
    world.objects.push_back(object);
  }
  store.createIndex(world.type, "x");
  store.createIndex(world.type, "name");
  store.createIndex(world.type, "price");
  return world;
}

void quiet() {
  // The handler belongs to the calling thread's session, so each worker has to call this before
  // its first predicate.
  static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))->errorHandler =
      zzNullErrorHandler;
}

}  // namespace soak

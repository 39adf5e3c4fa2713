// A predicate from the input through the query object, as the kernel uses
// it: setup, evaluation against objects of every base type, object by object
// and in a batch, the lookup key, destruction.  Beyond crashes and leaks it
// checks what must hold for any text: evaluating twice answers the same, the
// batch answers as the objects do, and an index-served key never loses an
// object that the predicate accepts.
//
// The first byte chooses: bit 0 a user operator set ("like", "~"), bit 1 a
// second parse of the same text (the parser's state must start afresh).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "qr/useroperators.h"
#include "qr/zqrSetup.h"

namespace {

bool anything(const void*, const void*, int32_t, int32_t) { return true; }
bool nothing(const void*, const void*, int32_t, int32_t) { return false; }

struct World {
  fuzzing::Fixture fixture;
  zqrUserOperatorSet operators;
  World() {
    operators.registerOperator("like", anything);
    operators.registerOperator("~", nothing);
  }
};

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

void run(World& world, const std::string& text, const zqrUserOperatorSet* operators) {
  const fuzzing::Fixture& fixture = world.fixture;
  zqrQueryForQR query;
  if (!query.setup(text.c_str(), fixture.item, operators)) return;

  std::vector<zpiHandle<zzObj>> objects = fixture.objects;
  std::vector<zpiHandle<zzObj>> qualifying;
  std::vector<uint32_t> positions;
  size_t failures = 0;
  for (uint32_t i = 0; i < objects.size(); ++i) {
    int status = -1;
    const bool first = query.evaluate(objects[i], &status);
    int again = -1;
    check(query.evaluate(objects[i], &again) == first && again == status,
          "a second evaluation answers otherwise");
    if (first) {
      qualifying.push_back(objects[i]);
      positions.push_back(i);
    }
    if (status == 0) ++failures;
  }
  std::vector<uint32_t> batch(objects.size());
  size_t batchFailures = 0;
  batch.resize(query.evaluateBatch(objects.data(), objects.size(), batch.data(), batchFailures));
  check(batch == positions && batchFailures == failures,
        "the batch answers otherwise than the objects");

  if (!query.buildLookupKey(fixture.objects.front(), fixture.item)) return;
  const zzLookupKey* key = query.getLookupKey();
  std::vector<zpiHandle<zzObj>> candidates;
  if (!key || !zk::Store::instance().selectCandidates(*key, candidates)) return;
  for (zpiHandle<zzObj> object : qualifying) {
    bool found = false;
    for (zpiHandle<zzObj> candidate : candidates) found = found || candidate == object;
    check(found, "the index lost an object the predicate accepts");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::quietKernel();
  // Tree dumps and "invalid operator" diagnostics go to standard output.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size == 0) return 0;
  const zqrUserOperatorSet* operators = (data[0] & 1) != 0 ? &world.operators : nullptr;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  run(world, text, operators);
  if ((data[0] & 2) != 0) run(world, text, operators);
  return 0;
}

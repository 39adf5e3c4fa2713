#include "rowreaders.h"

#include <stdexcept>
#include <string>

namespace bench {
namespace {

std::unique_ptr<ztiQuery> resolvePath(uint32_t typeNumber, const char* path) {
  ztiBaseType type = ztiNone;
  bool text = false, crossesReference = false;
  int success = 0;
  auto query = std::make_unique<ztiQuery>(typeNumber, path, type, text, crossesReference, success);
  if (success == 0) throw std::runtime_error(std::string("the store cannot resolve ") + path);
  return query;
}

// Whether every bit of [first, first + count) is set, whole bytes at a time.
bool allSet(const uint8_t* bits, uint64_t first, size_t count) {
  auto bit = [&](uint64_t b) { return ((bits[b / 8] >> (b % 8)) & 1U) != 0; };
  uint64_t b = first;
  const uint64_t end = first + count;
  for (; b < end && b % 8 != 0; ++b)
    if (!bit(b)) return false;
  uint8_t all = 0xFF;
  for (; b + 8 <= end; b += 8) all &= bits[b / 8];
  for (; b < end; ++b)
    if (!bit(b)) return false;
  return all == 0xFF;
}

const uint8_t* cellsOf(const ztiQuery& path, zpiHandle<zzObj> first, size_t count) {
  ztiColumnRun run;
  if (!path.columnRun(first, count, run) || run.stride != 8 ||
      !allSet(run.presence, run.firstBit, count))
    return nullptr;
  return run.values;
}

}  // namespace

bool ColumnRuns::read(const StoreAttributes& attributes, unsigned columns, zpiHandle<zzObj> first,
                      size_t count) {
  struct Wanted {
    unsigned bit;
    const ztiQuery& path;
    const uint8_t*& cells;
  };
  const Wanted wanted[] = {{ageColumn, attributes.age(), age},
                           {priceColumn, attributes.price(), price},
                           {taxColumn, attributes.tax(), tax},
                           {scoreColumn, attributes.score(), score}};
  for (const Wanted& w : wanted)
    if ((columns & w.bit) != 0 && (w.cells = cellsOf(w.path, first, count)) == nullptr)
      return false;
  return true;
}

StoreAttributes::StoreAttributes(uint32_t typeNumber)
    : age_(resolvePath(typeNumber, "age")),
      price_(resolvePath(typeNumber, "price")),
      tax_(resolvePath(typeNumber, "tax")),
      name_(resolvePath(typeNumber, "name")),
      score_(resolvePath(typeNumber, "score")) {}

}  // namespace bench

/*
 * Binds the Row attributes to a store class and finds their values as plain columns.
 * StoreAttributes resolves each path once, and ColumnRuns::read then asks those paths for the
 * cells of a run of objects. A run is accepted only if its layout is the one ColumnRow steps
 * through and no object in it lacks a value.
 */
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
  // Throwing here means that a StoreAttributes never exists with a path that did not resolve.
  if (success == 0) throw std::runtime_error(std::string("the store cannot resolve ") + path);
  return query;
}

// Whether every bit of [first, first + count) is set, whole bytes at a time.
bool allSet(const uint8_t* bits, uint64_t first, size_t count) {
  auto bit = [&](uint64_t b) { return ((bits[b / 8] >> (b % 8)) & 1U) != 0; };
  uint64_t b = first;
  const uint64_t end = first + count;
  // Single bits up to a byte boundary, then whole bytes, then the rest: for first 5 and count 14,
  // bits 5 to 7, byte 1, bits 16 to 18.
  for (; b < end && b % 8 != 0; ++b)
    if (!bit(b)) return false;
  uint8_t all = 0xFF;
  for (; b + 8 <= end; b += 8) all &= bits[b / 8];
  for (; b < end; ++b)
    if (!bit(b)) return false;
  return all == 0xFF;
}

const uint8_t* cellsOf(const ztiQuery& path, zpiHandle<zzObj> first, size_t count, uint32_t stride,
                       const char** texts = nullptr) {
  ztiColumnRun run;
  // The run's fields are looked at only after columnRun succeeds, and the presence bits only when
  // the run is not complete.
  if (!path.columnRun(first, count, run) || run.stride != stride ||
      (texts != nullptr) != (run.texts != nullptr) ||
      (!run.complete && !allSet(run.presence, run.firstBit, count)))
    return nullptr;
  if (texts != nullptr) *texts = reinterpret_cast<const char*>(run.texts);
  return run.values;
}

}  // namespace

bool ColumnRuns::read(const StoreAttributes& attributes, unsigned columns, zpiHandle<zzObj> first,
                      size_t count) {
  struct Wanted {
    unsigned bit;
    const ztiQuery& path;
    // A reference to the member pointer, so the loop below fills the ColumnRuns itself.
    const uint8_t*& cells;
  };
  const Wanted wanted[] = {{ageColumn, attributes.age(), age},
                           {priceColumn, attributes.price(), price},
                           {taxColumn, attributes.tax(), tax},
                           {scoreColumn, attributes.score(), score}};
  // Stops at the first refused column; pointers set before that stay set, so after false none of
  // them should be used.
  for (const Wanted& w : wanted)
    if ((columns & w.bit) != 0 && (w.cells = cellsOf(w.path, first, count, 8)) == nullptr)
      return false;
  return (columns & nameColumn) == 0 ||
         (nameOffsets = cellsOf(attributes.name(), first, count, 4, &texts)) != nullptr;
}

StoreAttributes::StoreAttributes(uint32_t typeNumber)
    : age_(resolvePath(typeNumber, "age")),
      price_(resolvePath(typeNumber, "price")),
      tax_(resolvePath(typeNumber, "tax")),
      name_(resolvePath(typeNumber, "name")),
      score_(resolvePath(typeNumber, "score")) {}

}  // namespace bench

#include "qr/batch/program.h"

#include <algorithm>
#include <cstring>

#include "qr/batch/leaves.h"

namespace {

size_t countQualifying(const uint8_t* known, const uint8_t* truths, uint32_t size,
                       size_t& failures) {
  size_t found = 0;
  size_t knownCount = 0;
  uint32_t p = 0;
  for (; p + 8 <= size; p += 8) {
    uint64_t k = 0;
    uint64_t t = 0;
    std::memcpy(&k, known + p, 8);
    std::memcpy(&t, truths + p, 8);
    found += sumOfBytes(k & t);
    knownCount += sumOfBytes(k);
  }
  for (; p < size; ++p) {
    found += known[p] & truths[p];
    knownCount += known[p];
  }
  failures += size - knownCount;
  return found;
}

}  // namespace

size_t zqrBatchProgram::qualify(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                size_t& failures, bool stretch, bool handlesMade) {
  size_t found = 0;
  for (size_t first = 0; first < count; first += capacity_) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(capacity_, count - first));
    // Each batch of a stretch starts at a made handle, which the batch's
    // leaves read the stretch from.
    if (!handlesMade && first > 0) zpiStretchHandles(objects, first, first + 1);
    const zqrBatch batch{objects + first, size, stretch, ++serial_, handlesMade};
    // A node that this batch does not evaluate is still read, masked, by its
    // parent: it must not read a chunk of an earlier batch past its end.
    for (zqrBatchField* field : fields_) field->ownColumns();
    root_->evaluate(batch, zqrSelection{nullptr, size});
    const uint8_t* known = root_->knownEntries;
    const uint8_t* truths = root_->truths.get();
    if (qualifying == nullptr) {
      found += root_->allKnown ? countOnes(truths, size)
                               : countQualifying(known, truths, size, failures);
      continue;
    }
    size_t unknown = 0;
    for (uint32_t p = 0; p < size; ++p) {
      qualifying[found] = static_cast<uint32_t>(first + p);
      found += known[p] & truths[p];
      unknown += known[p] ^ 1U;
    }
    failures += unknown;
  }
  return found;
}

#include "qr/batch/program.h"

#include <algorithm>

size_t zqrBatchProgram::qualify(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                size_t& failures) {
  size_t found = 0;
  for (size_t first = 0; first < count; first += capacity_) {
    const auto size = static_cast<uint32_t>(std::min<size_t>(capacity_, count - first));
    const zqrBatch batch{objects + first, size};
    root_->evaluate(batch, zqrSelection{nullptr, size});
    const uint8_t* known = root_->known.get();
    const uint8_t* truths = root_->truths.get();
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

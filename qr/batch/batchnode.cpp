#include "qr/batch/batchnode.h"

#include <array>

#include "qr/limits.h"

namespace {
constexpr std::array<uint8_t, zqrLargestBatch> ones() {
  std::array<uint8_t, zqrLargestBatch> all{};
  all.fill(1);
  return all;
}
}  // namespace
alignas(64) const std::array<uint8_t, zqrLargestBatch> zqrAllKnown = ones();

#ifdef ZQR_WIDE_VECTORS
namespace {
// Asked from a static initialiser, which may run before the compiler's own
// processor check has: so that check is made here first.
bool processorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
}  // namespace
const bool zqrWideVectors = processorHasAvx2();
#endif

zqrBatchNode::zqrBatchNode(Kind kind, uint32_t capacity)
    : kind(kind), known(zqrMakeColumn<uint8_t>(capacity)), knownEntries(known.get()) {
  switch (kind) {
    case Kind::truth:
      truths = zqrMakeColumn<uint8_t>(capacity);
      break;
    case Kind::integer:
      integers = zqrMakeColumn<int64_t>(capacity);
      integerValues = integers.get();
      break;
    case Kind::floating:
      floats = zqrMakeColumn<double>(capacity);
      floatValues = floats.get();
      break;
    case Kind::text:
      texts = zqrMakeColumn<const char*>(capacity);
      break;
  }
}

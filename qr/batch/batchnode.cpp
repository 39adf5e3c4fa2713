#include "qr/batch/batchnode.h"

zqrBatchNode::zqrBatchNode(Kind kind, uint32_t capacity)
    : kind(kind), known(std::make_unique<uint8_t[]>(capacity)) {
  switch (kind) {
    case Kind::truth:
      truths = std::make_unique<uint8_t[]>(capacity);
      break;
    case Kind::integer:
      integers = std::make_unique<int64_t[]>(capacity);
      break;
    case Kind::floating:
      floats = std::make_unique<double[]>(capacity);
      break;
    case Kind::text:
      texts = std::make_unique<const char*[]>(capacity);
      break;
  }
}

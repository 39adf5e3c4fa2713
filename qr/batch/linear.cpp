#include "qr/batch/linear.h"

#include <functional>

zqrBatchLinear::zqrBatchLinear(const Term* terms, uint32_t count, uint64_t constant,
                               bool isUnsignedSum, uint32_t capacity)
    : zqrBatchNode(Kind::integer, capacity), count_(count), constant_(constant) {
  for (uint32_t t = 0; t < count; ++t) terms_[t] = terms[t];
  isUnsigned = isUnsignedSum;
  cheap = true;  // the compiler makes sums of cheap terms only
}

void zqrBatchLinear::evaluateKnown(const zqrBatch& batch, const zqrSelection& selection) {
  // Every term over the whole selection: the tree would skip the later
  // ones where an earlier one is unknown, but cheap terms computed in vain
  // change nothing.  The sum is unknown where any term is.
  bool all = true;
  for (uint32_t t = 0; t < count_; ++t) {
    terms_[t].node->evaluate(batch, selection);
    all = all && terms_[t].node->allKnown;
  }
  markAllKnown(all);
  if (all) return;
  uint8_t* __restrict out = known.get();
  const uint8_t* first = terms_[0].node->knownEntries;
  forEachSelected(selection, [=](uint32_t p) { out[p] = first[p]; });
  for (uint32_t t = 1; t < count_; ++t) {
    const uint8_t* more = terms_[t].node->knownEntries;
    forEachSelected(selection, [=](uint32_t p) { out[p] &= more[p]; });
  }
}

// The sum on the unsigned bits wraps modulo 2^64 as the tree's operators
// do, and in that arithmetic the order of the terms does not matter.  A
// negated term is (x ^ ~0) - ~0, so that one loop serves either sign.
template <uint32_t N, class Each>
void zqrBatchLinear::forEachSum(const zqrSelection& selection, Each each) const {
  std::array<const uint64_t*, N> column{};
  std::array<uint64_t, N> shift{};
  std::array<uint64_t, N> flip{};
  for (uint32_t t = 0; t < N; ++t) {
    column[t] = reinterpret_cast<const uint64_t*>(terms_[t].node->integerValues);
    shift[t] = terms_[t].shift;
    flip[t] = terms_[t].negated ? ~uint64_t{0} : 0;
  }
  const uint64_t constant = constant_;
  forEachSelected(selection, [=](uint32_t p) {
    uint64_t sum = constant;
    for (uint32_t t = 0; t < N; ++t) sum += ((column[t][p] << shift[t]) ^ flip[t]) - flip[t];
    each(p, sum);
  });
}

template <class Each>
void zqrBatchLinear::forEachSum(const zqrSelection& selection, Each each) const {
  static_assert(maxTerms == 4);
  switch (count_) {
    case 1:
      return forEachSum<1>(selection, each);
    case 2:
      return forEachSum<2>(selection, each);
    case 3:
      return forEachSum<3>(selection, each);
    default:
      return forEachSum<4>(selection, each);
  }
}

void zqrBatchLinear::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  evaluateKnown(batch, selection);
  int64_t* __restrict values = integers.get();
  forEachSum(selection, [=](uint32_t p, uint64_t sum) { values[p] = static_cast<int64_t>(sum); });
}

namespace {

template <class Number, class Order>
struct Against {
  uint8_t* holds;
  Number bound;
  Order order;
  void operator()(uint32_t p, uint64_t sum) const {
    holds[p] = order(static_cast<Number>(sum), bound) ? 1 : 0;
  }
};

template <class Number, class Order>
Against<Number, Order> against(uint8_t* holds, uint64_t bound, Order order) {
  return {holds, static_cast<Number>(bound), order};
}

}  // namespace

void zqrBatchLinear::compare(const zqrSelection& selection, zqrBatchRelation relation,
                             bool asUnsigned, uint64_t bound, uint8_t* holds) const {
  zqrWithIntegerOrder(relation, asUnsigned, [&](auto as, auto order) {
    forEachSum(selection, against<decltype(as)>(holds, bound, order));
  });
}

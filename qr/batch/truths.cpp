#include "qr/batch/truths.h"

#include <cstring>
#include <functional>
#include <utility>

#include "qr/batch/linear.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"
#include "qr/tree/value.h"

// ---- comparisons ----------------------------------------------------------

zqrBatchComparison::zqrBatchComparison(zqrBatchRelation relation, zqrBatchNode& left,
                                       zqrBatchNode& right, uint32_t capacity)
    : zqrBatchNode(Kind::truth, capacity),
      relation_(relation),
      left_(left),
      right_(right),
      leftKnown_(zqrMakeColumn<uint32_t>(capacity)) {
  cheap = left.cheap && right.cheap;
  if (right.isConstant && right.kind == Kind::integer) sum_ = dynamic_cast<zqrBatchLinear*>(&left);
}

namespace {

template <class T>
bool holds(zqrBatchRelation relation, T a, T b) {
  switch (relation) {
    case zqrBatchRelation::equal:
      return a == b;
    case zqrBatchRelation::notEqual:
      return a != b;
    case zqrBatchRelation::less:
      return a < b;
    case zqrBatchRelation::greater:
      return a > b;
    case zqrBatchRelation::lessEqual:
      return a <= b;
    case zqrBatchRelation::greaterEqual:
      return a >= b;
  }
  return false;
}

bool isEquality(zqrBatchRelation relation) {
  return relation == zqrBatchRelation::equal || relation == zqrBatchRelation::notEqual;
}

}  // namespace

// One loop per relation, so that the relation is no branch inside it.
template <bool rightIsConstant, class Test>
void zqrBatchComparison::compareNumbers(const zqrSelection& selection, Test test) {
  // Plain pointers, not the members: a store through the columns could
  // otherwise change the members for all the compiler knows, and the loop
  // would not vectorise.
  uint8_t* __restrict holds = truths.get();
  if (left_.allKnown && right_.allKnown) {
    markAllKnown(true);
    forEachSelected(selection, [=](uint32_t p) { holds[p] = static_cast<uint8_t>(test(p)); });
    return;
  }
  markAllKnown(false);
  const uint8_t* lk = left_.knownEntries;
  const uint8_t* rk = right_.knownEntries;
  uint8_t* __restrict out = known.get();
  // right's entries are fresh only where left is known; they are not read
  // elsewhere.  A literal is known everywhere.
  forEachSelected(selection, [=](uint32_t p) {
    const uint8_t both = rightIsConstant ? lk[p] : lk[p] & rk[p];
    out[p] = both;
    holds[p] = both & static_cast<uint8_t>(test(p));
  });
}

// A literal on the right is read once and kept in a register.
template <class T, class Order>
void zqrBatchComparison::compareColumns(const zqrSelection& selection, const T* l, const T* r,
                                        Order order) {
  if (right_.isConstant) {
    const T b = r[0];
    return compareNumbers<true>(selection, [=](uint32_t p) { return order(l[p], b); });
  }
  return compareNumbers<false>(selection, [=](uint32_t p) { return order(l[p], r[p]); });
}

void zqrBatchComparison::compareIntegers(const zqrSelection& selection) {
  const int64_t* l = left_.integerValues;
  const int64_t* r = right_.integerValues;
  zqrWithIntegerOrder(relation_, left_.isUnsigned || right_.isUnsigned, [&](auto as, auto order) {
    using Compared = decltype(as);
    compareColumns(selection, reinterpret_cast<const Compared*>(l),
                   reinterpret_cast<const Compared*>(r), order);
  });
}

void zqrBatchComparison::compareFloats(const zqrSelection& selection) {
  const double* l = left_.floatValues;
  const double* r = right_.floatValues;
  switch (relation_) {
    case zqrBatchRelation::equal:
      return compareColumns(selection, l, r, std::equal_to<>{});
    case zqrBatchRelation::notEqual:
      // IEEE: a NaN is unequal to everything, itself included.
      return compareColumns(selection, l, r, [](double a, double b) { return !(a == b); });
    case zqrBatchRelation::less:
      return compareColumns(selection, l, r, std::less<>{});
    case zqrBatchRelation::greater:
      return compareColumns(selection, l, r, std::greater<>{});
    case zqrBatchRelation::lessEqual:
      return compareColumns(selection, l, r, std::less_equal<>{});
    case zqrBatchRelation::greaterEqual:
      return compareColumns(selection, l, r, std::greater_equal<>{});
  }
}

void zqrBatchComparison::compareTexts(const zqrSelection& selection) {
  const bool equality = isEquality(relation_);
  const bool all = left_.allKnown && right_.allKnown;
  markAllKnown(all);
  const uint8_t* lk = left_.knownEntries;
  const uint8_t* rk = right_.knownEntries;
  forEachSelected(selection, [&](uint32_t p) {
    if (!all) {
      known[p] = lk[p] & rk[p];
      if (!known[p]) {
        truths[p] = 0;
        return;
      }
    }
    const char* a = left_.texts[p];
    const char* b = right_.texts[p];
    // Texts that differ in their first byte are unequal without a call.
    const int order = !equality ? std::strcoll(a, b) : a[0] != b[0] ? 1 : std::strcmp(a, b);
    truths[p] = holds(relation_, order, 0) ? 1 : 0;
  });
}

void zqrBatchComparison::compareSum(const zqrBatch& batch, const zqrSelection& selection) {
  sum_->evaluateKnown(batch, selection);
  uint8_t* __restrict holds = truths.get();
  const bool asUnsigned = left_.isUnsigned || right_.isUnsigned;
  sum_->compare(selection, relation_, asUnsigned, static_cast<uint64_t>(right_.integerValues[0]),
                holds);
  markAllKnown(left_.allKnown);
  if (allKnown) return;
  const uint8_t* lk = left_.knownEntries;
  uint8_t* __restrict out = known.get();
  forEachSelected(selection, [=](uint32_t p) {
    out[p] = lk[p];
    holds[p] &= lk[p];
  });
}

void zqrBatchComparison::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  if (sum_ != nullptr) return compareSum(batch, selection);
  left_.evaluate(batch, selection);
  evaluateWhereKnown(batch, right_, selection, left_, leftKnown_.get());
  switch (left_.kind) {
    case Kind::integer:
      return compareIntegers(selection);
    case Kind::floating:
      return compareFloats(selection);
    default:
      return compareTexts(selection);
  }
}

// ---- pattern matches ------------------------------------------------------

zqrBatchMatch::zqrBatchMatch(zqrBatchNode& text, const regex_t* pattern, std::string prefix,
                             bool negated, uint32_t capacity)
    : zqrBatchNode(Kind::truth, capacity),
      text_(text),
      pattern_(pattern),
      prefix_(std::move(prefix)),
      negated_(negated) {}

void zqrBatchMatch::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  text_.evaluate(batch, selection);
  const uint8_t result = negated_ ? 0 : 1;
  const char* prefix = prefix_.c_str();
  const size_t prefixLength = prefix_.size();
  const bool all = text_.allKnown;
  markAllKnown(all);
  const uint8_t* found = text_.knownEntries;
  forEachSelected(selection, [&](uint32_t p) {
    if (!all) {
      known[p] = found[p];
      if (!known[p]) {
        truths[p] = 0;
        return;
      }
    }
    const char* subject = text_.texts[p];
    // The first byte decides most texts without a call.
    const bool matches =
        pattern_ != nullptr &&
        (prefixLength == 0 ||
         (subject[0] == prefix[0] && std::strncmp(subject, prefix, prefixLength) == 0)) &&
        zqrMatchesWholeText(*pattern_, subject);
    truths[p] = matches ? result : static_cast<uint8_t>(1 - result);
  });
}

// ---- and, or, not ---------------------------------------------------------

zqrBatchLogical::zqrBatchLogical(zqrBatchLogic logic, zqrBatchNode& left, zqrBatchNode* right,
                                 uint32_t capacity)
    : zqrBatchNode(Kind::truth, capacity),
      logic_(logic),
      left_(left),
      right_(right),
      undecided_(zqrMakeColumn<uint32_t>(capacity)) {
  cheap = left.cheap && (right == nullptr || right->cheap);
}

void zqrBatchLogical::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  switch (logic_) {
    case zqrBatchLogic::conjunction:
      return decidedBy<0>(batch, selection);
    case zqrBatchLogic::disjunction:
      return decidedBy<1>(batch, selection);
    case zqrBatchLogic::negation:
      left_.evaluate(batch, selection);
      negate(selection);
      return;
  }
}

void zqrBatchLogical::negate(const zqrSelection& selection) {
  const uint8_t* lk = left_.knownEntries;
  const uint8_t* lt = left_.truths.get();
  uint8_t* __restrict out = known.get();
  uint8_t* __restrict holds = truths.get();
  markAllKnown(left_.allKnown);
  if (allKnown) return forEachSelected(selection, [=](uint32_t p) { holds[p] = lt[p] ^ 1U; });
  forEachSelected(selection, [=](uint32_t p) {
    out[p] = lk[p];
    holds[p] = lk[p] & static_cast<uint8_t>(lt[p] ^ 1U);
  });
}

// And (decides 0) and or (decides 1): a known left equal to decides settles
// the object; otherwise the right operand is asked.  An unknown left with a
// right equal to decides gives decides, with the other right unknown.
template <uint8_t decides>
void zqrBatchLogical::decidedBy(const zqrBatch& batch, const zqrSelection& selection) {
  constexpr uint8_t other = decides ^ 1U;
  left_.evaluate(batch, selection);
  const uint8_t* lk = left_.knownEntries;
  const uint8_t* lt = left_.truths.get();
  uint8_t* __restrict out = known.get();
  uint8_t* __restrict holds = truths.get();
  // Which objects the left operand left undecided: of an and whose left is
  // known everywhere, those it holds for; otherwise a mask written in known,
  // which is free until the results are.
  const uint8_t* asked = lt;
  if (!(left_.allKnown && decides == 0)) {
    forEachSelected(selection, [=](uint32_t p) { out[p] = (lk[p] & (lt[p] ^ other)) ^ 1U; });
    asked = out;
  }
  // Counted first: when the right operand is cheap and most objects need it,
  // it takes the whole selection and the positions are never cut out.
  const uint32_t undecided = countWhere(selection, asked);
  if (undecided > 0) {
    if (batch.stretch && right_->cheap && undecided * 2 >= selection.count)
      right_->evaluate(batch, selection);
    else
      right_->evaluate(batch, selectWhere(selection, asked, undecided_.get()));
  }
  const uint8_t* rk = right_->knownEntries;
  const uint8_t* rt = right_->truths.get();
  // Where the left operand decided, the right's entries (stale or computed
  // in vain) are masked out, without branches, so that the loops vectorise.
  // With nothing unknown on either side that is all there is to it.
  if (left_.allKnown && (undecided == 0 || right_->allKnown)) {
    markAllKnown(true);
    if (decides == 0)
      return forEachSelected(selection, [=](uint32_t p) { holds[p] = lt[p] & rt[p]; });
    return forEachSelected(selection, [=](uint32_t p) { holds[p] = lt[p] | rt[p]; });
  }
  markAllKnown(false);
  // Elsewhere an unknown right leaves the object unknown (its truth 0).
  forEachSelected(selection, [=](uint32_t p) {
    const auto asked = static_cast<uint8_t>(0U - ((lk[p] & (lt[p] ^ other)) ^ 1U));
    const uint8_t r = rk[p];
    out[p] = static_cast<uint8_t>((asked & r & (lk[p] | (rt[p] ^ other))) | (~asked & 1U));
    holds[p] = static_cast<uint8_t>((asked & r & rt[p] & (lk[p] | decides)) | (~asked & decides));
  });
}

// ---- object at a time -----------------------------------------------------

zqrBatchObjectAtATime::zqrBatchObjectAtATime(zqrValue& node, uint32_t capacity)
    : zqrBatchNode(Kind::truth, capacity), node_(node) {}

void zqrBatchObjectAtATime::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  zpiHandle<zzObj>* objects = batch.handles();
  forEachSelected(selection, [&](uint32_t p) {
    known[p] = node_.evaluate(objects[p]) != 0 ? 1 : 0;
    truths[p] = known[p] != 0 && node_.getTruth() ? 1 : 0;
  });
}

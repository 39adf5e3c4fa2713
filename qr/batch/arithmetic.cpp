#include "qr/batch/arithmetic.h"

#include <bit>
#include <limits>

#include "qr/tree/numbers.h"
#include "qr/tree/operators.h"

bool zqrBatchOperationOf(const zqrArithmeticOperator* op, zqrBatchOperation& operation) {
  if (op == &zqrAddOp::instance) {
    operation = zqrBatchOperation::add;
  } else if (op == &zqrSubtractOp::instance) {
    operation = zqrBatchOperation::subtract;
  } else if (op == &zqrMultiplyOp::instance) {
    operation = zqrBatchOperation::multiply;
  } else if (op == &zqrDivideOp::instance) {
    operation = zqrBatchOperation::divide;
  } else if (op == &zqrModulusOp::instance) {
    operation = zqrBatchOperation::modulus;
  } else if (op == &zqrLeftShiftOp::instance) {
    operation = zqrBatchOperation::shiftLeft;
  } else if (op == &zqrRightShiftOp::instance) {
    operation = zqrBatchOperation::shiftRight;
  } else {
    return false;
  }
  return true;
}

// ---- integers -------------------------------------------------------------
// The rules of the tree's integer operators, written out so that a whole
// column is one loop: results wrap modulo 2^64 (computed on the unsigned
// bits), the unsigned flag is either operand's (the left one's for shifts),
// and a zero divisor or the signed -2^63 / -1 has no result.

zqrBatchIntegerArithmetic::zqrBatchIntegerArithmetic(zqrBatchOperation operation,
                                                     zqrBatchNode& left, zqrBatchNode& right,
                                                     uint32_t capacity)
    : zqrBatchNode(Kind::integer, capacity),
      operation_(operation),
      left_(left),
      right_(right),
      leftKnown_(zqrMakeColumn<uint32_t>(capacity)) {
  const bool shift =
      operation == zqrBatchOperation::shiftLeft || operation == zqrBatchOperation::shiftRight;
  isUnsigned = shift ? left.isUnsigned : (left.isUnsigned || right.isUnsigned);
  cheap = left.cheap && right.cheap;
}

template <bool canFail, class Apply>
void zqrBatchIntegerArithmetic::combine(const zqrSelection& selection, Apply apply) {
  const int64_t* l = left_.integerValues;
  const int64_t* r = right_.integerValues;
  // Plain pointers, not the members, so that the loop vectorises (a store
  // through a member's column could change the member for all the compiler
  // knows).
  int64_t* __restrict values = integers.get();
  // A literal on the right is one value, known everywhere: kept in a
  // register, the loop reads one column less.
  const bool constant = right_.isConstant;
  const int64_t b = r[0];
  if (!canFail && left_.allKnown && right_.allKnown) {
    markAllKnown(true);
    if (constant)
      return forEachSelected(selection, [=](uint32_t p) {
        uint8_t ok = 1;
        values[p] = apply(l[p], b, ok);
      });
    return forEachSelected(selection, [=](uint32_t p) {
      uint8_t ok = 1;
      values[p] = apply(l[p], r[p], ok);
    });
  }
  markAllKnown(false);
  const uint8_t* lk = left_.knownEntries;
  const uint8_t* rk = right_.knownEntries;
  uint8_t* __restrict out = known.get();
  if (constant) {
    forEachSelected(selection, [=](uint32_t p) {
      uint8_t both = lk[p];
      values[p] = apply(l[p], b, both);
      out[p] = both;
    });
    return;
  }
  // right's entries are fresh only where left is known; they are not read
  // elsewhere.
  forEachSelected(selection, [=](uint32_t p) {
    uint8_t both = lk[p] & rk[p];
    values[p] = apply(l[p], r[p], both);
    out[p] = both;
  });
}

namespace {
uint64_t bitsOf(int64_t value) { return static_cast<uint64_t>(value); }
int64_t fromBits(uint64_t value) { return static_cast<int64_t>(value); }
}  // namespace

void zqrBatchIntegerArithmetic::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  left_.evaluate(batch, selection);
  evaluateWhereKnown(batch, right_, selection, left_, leftKnown_.get());
  const bool anyUnsigned = left_.isUnsigned || right_.isUnsigned;
  constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
  switch (operation_) {
    case zqrBatchOperation::add:
      return combine<false>(selection, [](int64_t a, int64_t b, uint8_t&) {
        return fromBits(bitsOf(a) + bitsOf(b));
      });
    case zqrBatchOperation::subtract:
      return combine<false>(selection, [](int64_t a, int64_t b, uint8_t&) {
        return fromBits(bitsOf(a) - bitsOf(b));
      });
    case zqrBatchOperation::multiply:
      // The vector units have no 64-bit multiplication below AVX-512, and
      // its emulation costs several instructions a value; a power of two is
      // the same product modulo 2^64 as a shift.
      if (right_.isConstant && std::has_single_bit(bitsOf(right_.integerValues[0]))) {
        const int shift = std::countr_zero(bitsOf(right_.integerValues[0]));
        return combine<false>(selection, [shift](int64_t a, int64_t, uint8_t&) {
          return fromBits(bitsOf(a) << shift);
        });
      }
      return combine<false>(selection, [](int64_t a, int64_t b, uint8_t&) {
        return fromBits(bitsOf(a) * bitsOf(b));
      });
    case zqrBatchOperation::divide:
      if (anyUnsigned)
        return combine<true>(selection, [](int64_t a, int64_t b, uint8_t& ok) {
          if (b == 0) ok = 0;
          return ok ? fromBits(bitsOf(a) / bitsOf(b)) : 0;
        });
      return combine<true>(selection, [](int64_t a, int64_t b, uint8_t& ok) {
        if (b == 0 || (a == lowest && b == -1)) ok = 0;
        return ok ? a / b : 0;
      });
    case zqrBatchOperation::modulus:
      if (anyUnsigned)
        return combine<true>(selection, [](int64_t a, int64_t b, uint8_t& ok) {
          if (b == 0) ok = 0;
          return ok ? fromBits(bitsOf(a) % bitsOf(b)) : 0;
        });
      return combine<true>(selection, [](int64_t a, int64_t b, uint8_t& ok) {
        if (b == 0 || (a == lowest && b == -1)) ok = 0;
        return ok ? a % b : 0;
      });
    case zqrBatchOperation::shiftLeft:
      return combine<false>(selection, [](int64_t a, int64_t b, uint8_t&) {
        return fromBits(bitsOf(a) << (bitsOf(b) & 63U));
      });
    case zqrBatchOperation::shiftRight:
      if (left_.isUnsigned)
        return combine<false>(selection, [](int64_t a, int64_t b, uint8_t&) {
          return fromBits(bitsOf(a) >> (bitsOf(b) & 63U));
        });
      // Arithmetic shift without shifting a negative number, as the tree does.
      return combine<false>(selection, [](int64_t a, int64_t b, uint8_t&) {
        const unsigned count = static_cast<unsigned>(bitsOf(b) & 63U);
        const uint64_t value = bitsOf(a);
        return fromBits(a < 0 ? ~(~value >> count) : value >> count);
      });
  }
}

// ---- floating -------------------------------------------------------------

zqrBatchFloatArithmetic::zqrBatchFloatArithmetic(const zqrArithmeticOperator& op,
                                                 zqrBatchNode& left, zqrBatchNode& right,
                                                 uint32_t capacity)
    : zqrBatchNode(Kind::floating, capacity),
      op_(op),
      left_(left),
      right_(right),
      leftKnown_(zqrMakeColumn<uint32_t>(capacity)) {
  computedHere_ =
      zqrBatchOperationOf(&op, operation_) &&
      (operation_ == zqrBatchOperation::add || operation_ == zqrBatchOperation::subtract ||
       operation_ == zqrBatchOperation::multiply || operation_ == zqrBatchOperation::divide);
  cheap = computedHere_ && left.cheap && right.cheap;
}

template <class Apply>
void zqrBatchFloatArithmetic::combine(const zqrSelection& selection, Apply apply) {
  const double* l = left_.floatValues;
  const double* r = right_.floatValues;
  double* __restrict values = floats.get();
  if (left_.allKnown && right_.allKnown) {
    markAllKnown(true);
    return forEachSelected(selection, [=](uint32_t p) { values[p] = apply(l[p], r[p]); });
  }
  markAllKnown(false);
  const uint8_t* lk = left_.knownEntries;
  const uint8_t* rk = right_.knownEntries;
  uint8_t* __restrict out = known.get();
  forEachSelected(selection, [=](uint32_t p) {
    out[p] = lk[p] & rk[p];
    values[p] = apply(l[p], r[p]);
  });
}

void zqrBatchFloatArithmetic::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  left_.evaluate(batch, selection);
  evaluateWhereKnown(batch, right_, selection, left_, leftKnown_.get());
  if (!computedHere_) {
    markAllKnown(false);
    forEachSelected(selection, [&](uint32_t p) {
      known[p] = left_.knownEntries[p] != 0 && right_.knownEntries[p] != 0 ? 1 : 0;
      if (known[p]) floats[p] = op_.apply(left_.floatValues[p], right_.floatValues[p]);
    });
    return;
  }
  switch (operation_) {
    case zqrBatchOperation::add:
      return combine(selection, [](double a, double b) { return a + b; });
    case zqrBatchOperation::subtract:
      return combine(selection, [](double a, double b) { return a - b; });
    case zqrBatchOperation::multiply:
      return combine(selection, [](double a, double b) { return a * b; });
    default:
      return combine(selection, [](double a, double b) { return a / b; });
  }
}

// ---- conversion -----------------------------------------------------------

zqrBatchIntegerToFloat::zqrBatchIntegerToFloat(zqrBatchNode& operand, uint32_t capacity)
    : zqrBatchNode(Kind::floating, capacity), operand_(operand) {
  cheap = operand.cheap;
}

void zqrBatchIntegerToFloat::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  operand_.evaluate(batch, selection);
  const uint8_t* present = operand_.knownEntries;
  const int64_t* integer = operand_.integerValues;
  markAllKnown(operand_.allKnown);
  uint8_t* __restrict out = known.get();
  double* __restrict values = floats.get();
  // The conversion the tree makes, one loop per signedness; the known
  // entries are copied only where some are missing.
  if (operand_.isUnsigned) {
    forEachSelected(selection, [=](uint32_t p) {
      values[p] = zqrIntegerToFloat({integer[p], true});
    });
  } else {
    // What zqrIntegerToFloat gives a signed number, inline so that it
    // vectorises.
    forEachSelected(selection, [=](uint32_t p) { values[p] = static_cast<double>(integer[p]); });
  }
  if (!allKnown) forEachSelected(selection, [=](uint32_t p) { out[p] = present[p]; });
}

#include "qr/tree/operators.h"

#include <cstdint>
#include <limits>

// ---- instances ------------------------------------------------------------

zqrAddOp zqrAddOp::instance;
zqrSubtractOp zqrSubtractOp::instance;
zqrMultiplyOp zqrMultiplyOp::instance;
zqrDivideOp zqrDivideOp::instance;
zqrModulusOp zqrModulusOp::instance;
zqrLeftShiftOp zqrLeftShiftOp::instance;
zqrRightShiftOp zqrRightShiftOp::instance;
zqrLogicalAndOp zqrLogicalAndOp::instance;
zqrLogicalOrOp zqrLogicalOrOp::instance;
zqrLogicalNotOp zqrLogicalNotOp::instance;
zqrEqualOp zqrEqualOp::instance;
zqrNotEqualOp zqrNotEqualOp::instance;
zqrLessThanOp zqrLessThanOp::instance;
zqrLessThanEqualOp zqrLessThanEqualOp::instance;
zqrGreaterThanOp zqrGreaterThanOp::instance;
zqrGreaterThanEqualOp zqrGreaterThanEqualOp::instance;
zqrRECompareOp zqrRECompareOp::instance;
zqrRECompareNoCaseOp zqrRECompareNoCaseOp::instance;
zqrRENotCompareOp zqrRENotCompareOp::instance;
zqrRENotCompareNoCaseOp zqrRENotCompareNoCaseOp::instance;

// ---- arithmetic -----------------------------------------------------------
// Integer results wrap modulo 2^64: the arithmetic is done on the unsigned
// bits, so no signed overflow can occur.

namespace {

uint64_t bits(IntegerResult value) { return static_cast<uint64_t>(value.number); }

IntegerResult result(uint64_t value, bool isUnsigned) {
  return {static_cast<int64_t>(value), isUnsigned};
}

bool eitherUnsigned(IntegerResult left, IntegerResult right) {
  return left.isUnsigned || right.isUnsigned;
}

unsigned shiftCount(IntegerResult right) { return static_cast<unsigned>(bits(right) & 63U); }

double noFloatingForm() {
  diagPrintf("operator invalid for these argument types\n");
  return 0.0;
}

}  // namespace

bool zqrArithmeticOperator::definedFor(IntegerResult, IntegerResult) const { return true; }

double zqrAddOp::apply(const double& left, const double& right) const { return left + right; }
IntegerResult zqrAddOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return result(bits(left) + bits(right), eitherUnsigned(left, right));
}

double zqrSubtractOp::apply(const double& left, const double& right) const { return left - right; }
IntegerResult zqrSubtractOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return result(bits(left) - bits(right), eitherUnsigned(left, right));
}

double zqrMultiplyOp::apply(const double& left, const double& right) const { return left * right; }
IntegerResult zqrMultiplyOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return result(bits(left) * bits(right), eitherUnsigned(left, right));
}

namespace {
// Division and remainder are undefined for a zero divisor and, signed, for
// the one quotient that does not fit: -2^63 / -1.
bool divisionDefined(IntegerResult left, IntegerResult right) {
  if (right.number == 0) return false;
  if (eitherUnsigned(left, right)) return true;
  return !(left.number == std::numeric_limits<int64_t>::min() && right.number == -1);
}
}  // namespace

double zqrDivideOp::apply(const double& left, const double& right) const { return left / right; }
bool zqrDivideOp::definedFor(IntegerResult left, IntegerResult right) const {
  return divisionDefined(left, right);
}
IntegerResult zqrDivideOp::applyInteger(IntegerResult left, IntegerResult right) const {
  if (!divisionDefined(left, right)) return {};
  if (eitherUnsigned(left, right)) return result(bits(left) / bits(right), true);
  return {left.number / right.number, false};
}

double zqrModulusOp::apply(const double&, const double&) const { return noFloatingForm(); }
bool zqrModulusOp::definedFor(IntegerResult left, IntegerResult right) const {
  return divisionDefined(left, right);
}
IntegerResult zqrModulusOp::applyInteger(IntegerResult left, IntegerResult right) const {
  if (!divisionDefined(left, right)) return {};
  if (eitherUnsigned(left, right)) return result(bits(left) % bits(right), true);
  return {left.number % right.number, false};
}

double zqrLeftShiftOp::apply(const double&, const double&) const { return noFloatingForm(); }
IntegerResult zqrLeftShiftOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return result(bits(left) << shiftCount(right), left.isUnsigned);
}

double zqrRightShiftOp::apply(const double&, const double&) const { return noFloatingForm(); }
IntegerResult zqrRightShiftOp::applyInteger(IntegerResult left, IntegerResult right) const {
  unsigned count = shiftCount(right);
  if (left.isUnsigned) return result(bits(left) >> count, true);
  // Arithmetic shift, written so that it does not depend on how the compiler
  // shifts negative numbers: complement, shift in zeros, complement back.
  uint64_t value = bits(left);
  uint64_t shifted = left.number < 0 ? ~(~value >> count) : value >> count;
  return result(shifted, false);
}

// ---- logical --------------------------------------------------------------
// An operand whose evaluation fails is unknown; the other operand turns it
// into a definite answer wherever it decides the result alone.

bool zqrLogicalAndOp::apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object,
                            int& status) const {
  bool leftKnown = left.evaluate(object) != 0;
  if (leftKnown && !left.getTruth()) {
    status = 1;
    return false;
  }
  if (!right || !right->evaluate(object)) {
    status = 0;
    return false;
  }
  bool rightTruth = right->getTruth();
  if (leftKnown) {
    status = 1;
    return rightTruth;
  }
  status = rightTruth ? 0 : 1;  // unknown && true stays unknown
  return false;
}

bool zqrLogicalOrOp::apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object,
                           int& status) const {
  bool leftKnown = left.evaluate(object) != 0;
  if (leftKnown && left.getTruth()) {
    status = 1;
    return true;
  }
  if (!right || !right->evaluate(object)) {
    status = 0;
    return false;
  }
  bool rightTruth = right->getTruth();
  if (leftKnown) {
    status = 1;
    return rightTruth;
  }
  status = rightTruth ? 1 : 0;  // unknown || false stays unknown
  return rightTruth;
}

bool zqrLogicalNotOp::apply(zqrValue& left, zqrValue*, zpiHandle<zzObj>& object,
                            int& status) const {
  if (!left.evaluate(object)) {
    status = 0;
    return false;
  }
  status = 1;
  return !left.getTruth();
}

// ---- relational -----------------------------------------------------------
// The left operand compares itself with the right one.

bool zqrEqualOp::apply(const zqrValue& l, const zqrValue& r) const { return l.isEqual(r); }
bool zqrNotEqualOp::apply(const zqrValue& l, const zqrValue& r) const { return l.isNotEqual(r); }
bool zqrLessThanOp::apply(const zqrValue& l, const zqrValue& r) const { return l.isLessThan(r); }
bool zqrLessThanEqualOp::apply(const zqrValue& l, const zqrValue& r) const {
  return l.isLessThanEqual(r);
}
bool zqrGreaterThanOp::apply(const zqrValue& l, const zqrValue& r) const {
  return l.isGreaterThan(r);
}
bool zqrGreaterThanEqualOp::apply(const zqrValue& l, const zqrValue& r) const {
  return l.isGreaterThanEqual(r);
}
bool zqrRECompareOp::apply(const zqrValue& l, const zqrValue& r) const {
  return l.matchesRegularExpression(r);
}
bool zqrRECompareNoCaseOp::apply(const zqrValue& l, const zqrValue& r) const {
  return l.matchesRegularExpression(r);
}
bool zqrRENotCompareOp::apply(const zqrValue& l, const zqrValue& r) const {
  return !l.matchesRegularExpression(r);
}
bool zqrRENotCompareNoCaseOp::apply(const zqrValue& l, const zqrValue& r) const {
  return !l.matchesRegularExpression(r);
}

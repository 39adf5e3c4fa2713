/*
 * Applies the built-in operators mostly by passing the work on; only the four floating operations
 * are computed here. Integer arithmetic goes to zqrIntegerArithmetic, and definedFor tells a
 * caller beforehand whether a quotient or remainder exists. The logical operators wrap their
 * operands as zqrAskedOperand and evaluate them through the three-valued templates of
 * qr/tree/operands.h. The relational operators expect operands that are already evaluated and let
 * the left one answer. No operator keeps anything between calls.
 */
#include "qr/tree/operators.h"

#include "qr/tree/arithmetic.h"
#include "qr/tree/operands.h"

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

namespace {

// Shared by the operators with no meaning on doubles: remainder and the two shifts. The caller
// gets an ordinary 0.0 and no failure status, so the printed message is the only sign.
double noFloatingForm() {
  diagPrintf("operator invalid for these argument types\n");
  return 0.0;
}

}  // namespace

namespace ia = zqrIntegerArithmetic;

// Holds for + - * and both shifts, which inherit it; division and remainder override it.
bool zqrArithmeticOperator::definedFor(IntegerResult, IntegerResult) const { return true; }

double zqrAddOp::apply(const double& left, const double& right) const { return left + right; }
IntegerResult zqrAddOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return ia::add(left, right);
}

double zqrSubtractOp::apply(const double& left, const double& right) const { return left - right; }
IntegerResult zqrSubtractOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return ia::subtract(left, right);
}

double zqrMultiplyOp::apply(const double& left, const double& right) const { return left * right; }
IntegerResult zqrMultiplyOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return ia::multiply(left, right);
}

// No divisor test, unlike the integer form: in IEEE arithmetic 1.0 / 0.0 gives infinity and 0.0 /
// 0.0 gives NaN.
double zqrDivideOp::apply(const double& left, const double& right) const { return left / right; }
bool zqrDivideOp::definedFor(IntegerResult left, IntegerResult right) const {
  return ia::divisionDefined(left, right);
}
IntegerResult zqrDivideOp::applyInteger(IntegerResult left, IntegerResult right) const {
  // Repeats the test of definedFor, so a direct call with 7 and 0 returns a value-initialized
  // result instead of reaching the machine division.
  if (!ia::divisionDefined(left, right)) return {};
  return ia::divide(left, right);
}

double zqrModulusOp::apply(const double&, const double&) const { return noFloatingForm(); }
bool zqrModulusOp::definedFor(IntegerResult left, IntegerResult right) const {
  // Same test as for division: the remainder of -2^63 by -1 would be 0 on paper, but C++ leaves it
  // undefined because the quotient 2^63 does not fit.
  return ia::divisionDefined(left, right);
}
IntegerResult zqrModulusOp::applyInteger(IntegerResult left, IntegerResult right) const {
  if (!ia::divisionDefined(left, right)) return {};
  return ia::remainder(left, right);
}

double zqrLeftShiftOp::apply(const double&, const double&) const { return noFloatingForm(); }
IntegerResult zqrLeftShiftOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return ia::shiftLeft(left, right);
}

double zqrRightShiftOp::apply(const double&, const double&) const { return noFloatingForm(); }
IntegerResult zqrRightShiftOp::applyInteger(IntegerResult left, IntegerResult right) const {
  return ia::shiftRight(left, right);
}

// ---- logical --------------------------------------------------------------

bool zqrLogicalAndOp::apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object,
                            int& status) const {
  // A null right operand counts as unknown. With left false the answer is still a known false
  // (status 1); with left true it is unknown (status 0).
  return zqrConjunction(zqrAskedOperand{&left}, zqrAskedOperand{right}, object, status);
}

bool zqrLogicalOrOp::apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object,
                           int& status) const {
  // An unknown left operand does not end the evaluation: if right is then true the result is a
  // known true, if right is false it stays unknown.
  return zqrDisjunction(zqrAskedOperand{&left}, zqrAskedOperand{right}, object, status);
}

bool zqrLogicalNotOp::apply(zqrValue& left, zqrValue*, zpiHandle<zzObj>& object,
                            int& status) const {
  // An unknown operand stays unknown: the return value is false with status 0, not the negation of
  // a failed evaluation.
  return zqrNegation(zqrAskedOperand{&left}, object, status);
}

// ---- relational -----------------------------------------------------------
// The left operand compares itself with the right one.

bool zqrEqualOp::apply(const zqrValue& l, const zqrValue& r) const { return l.isEqual(r); }
// Asks isNotEqual rather than negating isEqual, so a value class has to keep the two consistent
// itself.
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
  // Negates the plain answer, so whatever makes matchesRegularExpression return false makes this
  // relation true.
  return !l.matchesRegularExpression(r);
}
bool zqrRENotCompareNoCaseOp::apply(const zqrValue& l, const zqrValue& r) const {
  return !l.matchesRegularExpression(r);
}

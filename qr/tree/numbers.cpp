#include "qr/tree/numbers.h"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "qr/parsestate.h"

// ---- conversions ----------------------------------------------------------

double zqrIntegerToFloat(IntegerResult value) {
  if (!value.isUnsigned) return static_cast<double>(value.number);
  uint64_t bits = static_cast<uint64_t>(value.number);
  if (bits < (uint64_t{1} << 63)) return static_cast<double>(bits);
  // Halved first so that the conversion never depends on how the platform
  // converts the top half of the unsigned range; the dropped bit is below a
  // double's precision at this magnitude anyway.
  return 2.0 * static_cast<double>(bits >> 1);
}

IntegerResult zqrFloatToInteger(double value) {
  // Converting NaN or a double outside the int64 range is undefined in C++.
  // 2^63 is exact as a double, so these bounds are exact too.
  constexpr double twoTo63 = 9223372036854775808.0;
  if (std::isnan(value)) return {0, false};
  if (value >= twoTo63) return {std::numeric_limits<int64_t>::max(), false};
  if (value < -twoTo63) return {std::numeric_limits<int64_t>::min(), false};
  return {static_cast<int64_t>(value), false};
}

// ---- integer values -------------------------------------------------------

// Equality looks at the bits alone: the flags play no part.
bool zqrIntegerValue::isEqual(const zqrValue& other) const {
  return intValue.number == other.getInteger().number;
}
bool zqrIntegerValue::isNotEqual(const zqrValue& other) const {
  return intValue.number != other.getInteger().number;
}
bool zqrIntegerValue::isLessThan(const zqrValue& other) const {
  return zqrCompareIntegers(intValue, other.getInteger()) < 0;
}
bool zqrIntegerValue::isGreaterThan(const zqrValue& other) const {
  return zqrCompareIntegers(intValue, other.getInteger()) > 0;
}
bool zqrIntegerValue::isLessThanEqual(const zqrValue& other) const {
  return zqrCompareIntegers(intValue, other.getInteger()) <= 0;
}
bool zqrIntegerValue::isGreaterThanEqual(const zqrValue& other) const {
  return zqrCompareIntegers(intValue, other.getInteger()) >= 0;
}

zqrDataType zqrIntegerConstantValue::getDataType() const {
  return intValue.isUnsigned ? zqrUnsignedInteger : zqrSignedInteger;
}

void zqrIntegerConstantValue::print(int indent) const {
  diagIndent(indent);
  diagPrintf("integer:\t%" PRId64 "\n", intValue.number);
}

// ---- floating values ------------------------------------------------------
// The built-in double comparisons already behave as IEEE asks: every ordered
// comparison with NaN is false, and != is the exact negation of ==.

bool zqrFloatValue::isEqual(const zqrValue& other) const { return floatValue == other.getFloat(); }
bool zqrFloatValue::isNotEqual(const zqrValue& other) const {
  return !(floatValue == other.getFloat());
}
bool zqrFloatValue::isLessThan(const zqrValue& other) const {
  return floatValue < other.getFloat();
}
bool zqrFloatValue::isGreaterThan(const zqrValue& other) const {
  return floatValue > other.getFloat();
}
bool zqrFloatValue::isLessThanEqual(const zqrValue& other) const {
  return floatValue <= other.getFloat();
}
bool zqrFloatValue::isGreaterThanEqual(const zqrValue& other) const {
  return floatValue >= other.getFloat();
}

void zqrFloatConstantValue::print(int indent) const {
  diagIndent(indent);
  diagPrintf("floating:\t%lf\n", floatValue);
}

int zqrCastIntToFloat::evaluate(zpiHandle<zzObj>& object) {
  if (plan.ready) {
    if (!plan.left.evaluate(object)) return 0;
    floatValue = zqrIntegerToFloat(plan.left.getInteger());
    return 1;
  }
  if (!operand || !operand->evaluate(object)) return 0;
  floatValue = zqrIntegerToFloat(operand->getInteger());
  return 1;
}

void zqrCastIntToFloat::print(int indent) const {
  diagIndent(indent);
  diagPrintf("(float)\n");
  if (operand) operand->print(indent + 5);
}

// ---- arithmetic nodes -----------------------------------------------------

namespace {

const zqrArithmeticOperator& arithmeticOperator(const zqrNode& node) {
  // Only the arithmetic constructors fill these nodes.
  return *static_cast<const zqrArithmeticOperator*>(node.op);
}

// Left first; the right operand is not evaluated when the left one fails.
bool evaluateOperands(zqrNode& node, zpiHandle<zzObj>& object) {
  if (!node.left || !node.left->evaluate(object)) return false;
  return node.right && node.right->evaluate(object);
}

}  // namespace

zqrDataType zqrIntegerExprValue::getDataType() const {
  if (node.left && node.left->getDataType() == zqrUnsignedInteger) return zqrUnsignedInteger;
  if (node.right && node.right->getDataType() == zqrUnsignedInteger) return zqrUnsignedInteger;
  return zqrSignedInteger;
}

// Kept to the direct evaluation and a jump, so that the planned case pays
// for no frame of the others.
int zqrIntegerExprValue::evaluate(zpiHandle<zzObj>& object) {
  if (evaluateDirectly != nullptr) return evaluateDirectly(*this, object);
  return evaluateThroughOperator(object);
}

int zqrIntegerExprValue::evaluateThroughOperator(zpiHandle<zzObj>& object) {
  if (!plan.ready) return evaluateAsked(object);
  if (!plan.left.evaluate(object) || !plan.right.evaluate(object)) return 0;
  const zqrArithmeticOperator& op = arithmeticOperator(node);
  const IntegerResult left = plan.left.getInteger();
  const IntegerResult right = plan.right.getInteger();
  if (!op.definedFor(left, right)) return 0;
  intValue = op.applyInteger(left, right);
  return 1;
}

namespace {

namespace ia = zqrIntegerArithmetic;

// One function per built-in operator and whether the right operand is a
// constant, so that a planned node decides nothing but the arithmetic
// itself; only / and % can fail: a division without a result is not
// computable for this object, just like an attribute that cannot be read.
// flagSettled: the result's unsigned flag is the same for every object and
// already in the node, and the operation's bits do not depend on the
// operands' flags, so only the number is computed and kept.
// leftForm, rightForm: Form::int64 for an operand that is a signed 64-bit
// attribute, read without choosing its form; Form::none for any other.
// leftNode: the left operand is a planned arithmetic node that varies
// (`a * 2 + b`), called straight.
using Form = zqrFieldValue::Form;

template <IntegerResult (*compute)(IntegerResult, IntegerResult), bool divides, bool rightVaries,
          bool flagSettled = false, Form leftForm = Form::none, Form rightForm = Form::none,
          bool leftNode = false>
int evaluateAndCompute(zqrValue& value, zpiHandle<zzObj>& object) {
  auto& node = static_cast<zqrIntegerExprValue&>(value);
  const zqrOperand& left = node.plan.left;
  const zqrOperand& right = node.plan.right;
  if (!left.evaluateAs<leftForm, leftNode>(object)) return 0;
  if (rightVaries && !right.evaluateAs<rightForm>(object)) return 0;
  const IntegerResult a = left.getInteger();
  const IntegerResult b = right.getInteger();
  if (divides && !ia::divisionDefined(a, b)) return 0;
  if constexpr (flagSettled)
    node.setNumber(compute(a, b).number);
  else
    node.setResult(compute(a, b));
  return 1;
}

template <IntegerResult (*compute)(IntegerResult, IntegerResult), bool divides>
zqrDirectEvaluation forOperands(bool rightVaries) {
  return rightVaries ? evaluateAndCompute<compute, divides, true>
                     : evaluateAndCompute<compute, divides, false>;
}

template <IntegerResult (*compute)(IntegerResult, IntegerResult), Form leftForm,
          bool leftNode = false>
zqrDirectEvaluation withSettledFlag(bool rightVaries, Form rightForm) {
  if (!rightVaries)
    return evaluateAndCompute<compute, false, false, true, leftForm, Form::none, leftNode>;
  if (rightForm == Form::int64)
    return evaluateAndCompute<compute, false, true, true, leftForm, Form::int64, leftNode>;
  return evaluateAndCompute<compute, false, true, true, leftForm, Form::none, leftNode>;
}

// For the operations whose bits are the same whatever the operands' flags.
template <IntegerResult (*compute)(IntegerResult, IntegerResult)>
zqrDirectEvaluation forOperands(bool rightVaries, bool flagSettled, Form leftForm, Form rightForm,
                                bool leftNode) {
  if (!flagSettled) return forOperands<compute, false>(rightVaries);
  if (leftForm == Form::int64) return withSettledFlag<compute, Form::int64>(rightVaries, rightForm);
  if (leftNode) return withSettledFlag<compute, Form::none, true>(rightVaries, rightForm);
  return withSettledFlag<compute, Form::none>(rightVaries, rightForm);
}

}  // namespace

zqrDirectEvaluation zqrIntegerEvaluationFor(zqrArithmetic kind, bool rightVaries, bool flagSettled,
                                            Form leftForm, Form rightForm, bool leftIsNode) {
  switch (kind) {
    case zqrArithmetic::add:
      return forOperands<ia::add>(rightVaries, flagSettled, leftForm, rightForm, leftIsNode);
    case zqrArithmetic::subtract:
      return forOperands<ia::subtract>(rightVaries, flagSettled, leftForm, rightForm, leftIsNode);
    case zqrArithmetic::multiply:
      return forOperands<ia::multiply>(rightVaries, flagSettled, leftForm, rightForm, leftIsNode);
    case zqrArithmetic::divide:
      return forOperands<ia::divide, true>(rightVaries);
    case zqrArithmetic::remainder:
      return forOperands<ia::remainder, true>(rightVaries);
    case zqrArithmetic::shiftLeft:
      return forOperands<ia::shiftLeft>(rightVaries, flagSettled, leftForm, rightForm, leftIsNode);
    case zqrArithmetic::shiftRight:
      return forOperands<ia::shiftRight, false>(rightVaries);
    case zqrArithmetic::asked:
      break;
  }
  return nullptr;
}

int zqrIntegerExprValue::evaluateAsked(zpiHandle<zzObj>& object) {
  if (!evaluateOperands(node, object)) return 0;
  const zqrArithmeticOperator& op = arithmeticOperator(node);
  IntegerResult left = node.left->getInteger();
  IntegerResult right = node.right->getInteger();
  // A division without a result is not computable for this object, just
  // like an attribute that cannot be read.
  if (!op.definedFor(left, right)) return 0;
  intValue = op.applyInteger(left, right);
  return 1;
}

int zqrFloatExprValue::evaluate(zpiHandle<zzObj>& object) {
  if (!plan.ready) return evaluateAsked(object);
  if (!plan.left.evaluate(object) || !plan.right.evaluate(object)) return 0;
  const double left = plan.left.getFloat();
  const double right = plan.right.getFloat();
  switch (plan.kind) {
    case zqrArithmetic::add:
      floatValue = left + right;
      return 1;
    case zqrArithmetic::subtract:
      floatValue = left - right;
      return 1;
    case zqrArithmetic::multiply:
      floatValue = left * right;
      return 1;
    case zqrArithmetic::divide:
      floatValue = left / right;
      return 1;
    default:
      // The operators without a floating form say so themselves.
      floatValue = arithmeticOperator(node).apply(left, right);
      return 1;
  }
}

int zqrFloatExprValue::evaluateAsked(zpiHandle<zzObj>& object) {
  if (!evaluateOperands(node, object)) return 0;
  floatValue = arithmeticOperator(node).apply(node.left->getFloat(), node.right->getFloat());
  return 1;
}

zqrValue* makeArithmeticExpr(zqrArithmeticOperator* op, zqrValue* left, zqrValue* right) {
  if (!left || !right || !left->isNumber() || !right->isNumber()) {
    parseOk = 0;
    reportQueryError("both arguments for operator must be numbers");
    return nullptr;
  }
  parseOk = 1;
  zqrValue* built = nullptr;
  if (!left->isFloat() && !right->isFloat()) {
    built = new zqrIntegerExprValue(op, left, right);
  } else {
    // Everything is allocated before any operand is adopted, so that an
    // allocation failure leaves the operands with the caller.
    auto node = std::make_unique<zqrFloatExprValue>(op, nullptr, nullptr);
    std::unique_ptr<zqrCastIntToFloat> rightCast;
    std::unique_ptr<zqrCastIntToFloat> leftCast;
    if (right->isInteger()) rightCast = std::make_unique<zqrCastIntToFloat>(nullptr);
    if (left->isInteger()) leftCast = std::make_unique<zqrCastIntToFloat>(nullptr);
    if (rightCast) rightCast->operand = right;
    if (leftCast) leftCast->operand = left;
    node->node.right = rightCast ? rightCast.release() : right;
    node->node.left = leftCast ? leftCast.release() : left;
    built = node.release();
  }
  parseResult = built;
  return built;
}

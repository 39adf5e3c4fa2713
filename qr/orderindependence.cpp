/*
 * Walks a predicate tree recursively, without evaluating it, and decides whether its answers are
 * free of effects that depend on object order. Fields and literals end the walk; inner nodes pass
 * only if their operands pass and, where the class alone does not settle it, their operator is a
 * known built-in. Anything unrecognised counts as order-dependent, so one such node turns the
 * whole tree's answer to false.
 */
#include "qr/orderindependence.h"

#include <typeinfo>

#include "qr/fields/fieldvalue.h"
#include "qr/tree/numbers.h"
#include "qr/tree/operators.h"
#include "qr/tree/strings.h"
#include "qr/tree/truth.h"

namespace {

// By exact class, as the batch compiler recognises nodes: a class added
// later (or an application's) is not known to be harmless.
template <class T>
bool is(const zqrValue& value) {
  // typeid of a reference gives the object's dynamic class, so a class derived from T does not
  // match.
  return typeid(value) == typeid(T);
}

bool isBuiltInRelation(const zqrOperator* op) {
  // Compared by address with the shared instances, so a null or any other operator matches none.
  return op == &zqrEqualOp::instance || op == &zqrNotEqualOp::instance ||
         op == &zqrLessThanOp::instance || op == &zqrLessThanEqualOp::instance ||
         op == &zqrGreaterThanOp::instance || op == &zqrGreaterThanEqualOp::instance ||
         op == &zqrRECompareOp::instance || op == &zqrRECompareNoCaseOp::instance ||
         op == &zqrRENotCompareOp::instance || op == &zqrRENotCompareNoCaseOp::instance;
}

bool isLogic(const zqrOperator* op) {
  return op == &zqrLogicalAndOp::instance || op == &zqrLogicalOrOp::instance ||
         op == &zqrLogicalNotOp::instance;
}

// The floating forms that compute a number; the others print that they
// cannot.
bool hasFloatingForm(const zqrOperator* op) {
  return op == &zqrAddOp::instance || op == &zqrSubtractOp::instance ||
         op == &zqrMultiplyOp::instance || op == &zqrDivideOp::instance;
}

bool operands(const zqrNode& node) {
  // A null right is let through for "not", which has one operand; a null left fails in the
  // recursive call.
  return zqrAnswersInAnyOrder(node.left) &&
         (node.right == nullptr || zqrAnswersInAnyOrder(node.right));
}

}  // namespace

bool zqrAnswersInAnyOrder(const zqrValue* root) {
  if (root == nullptr) return false;
  const zqrValue& value = *root;
  if (is<zqrFieldValue>(value) || is<zqrIntegerConstantValue>(value) ||
      is<zqrFloatConstantValue>(value) || is<zqrStringLiteralValue>(value) ||
      is<zqrRegularExpressionOrStringLiteral>(value))
    return true;
  if (is<zqrCastIntToFloat>(value))
    return zqrAnswersInAnyOrder(static_cast<const zqrCastIntToFloat&>(value).operand);
  // No operator check is needed: an integer division without a result makes evaluate return 0 and
  // prints nothing.
  if (is<zqrIntegerExprValue>(value))
    return operands(static_cast<const zqrIntegerExprValue&>(value).node);
  if (is<zqrFloatExprValue>(value)) {
    const zqrNode& node = static_cast<const zqrFloatExprValue&>(value).node;
    return hasFloatingForm(node.op) && operands(node);
  }
  if (is<zqrRelationalValue>(value)) {
    const zqrNode& node = static_cast<const zqrRelationalValue&>(value).node;
    // A comparison needs both sides, and operands alone would accept a null right.
    return isBuiltInRelation(node.op) && node.right != nullptr && operands(node);
  }
  if (is<zqrTruthValue>(value)) {
    const zqrNode& node = static_cast<const zqrTruthValue&>(value).node;
    return isLogic(node.op) && operands(node);
  }
  return false;
}

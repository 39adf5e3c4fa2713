#include "qr/tree/truth.h"

#include "qr/parsestate.h"
#include "qr/tree/numbers.h"

int zqrTruthValue::evaluate(zpiHandle<zzObj>& object) {
  if (!node.left) return 0;
  int status = 0;
  // Only the logical constructor reaches here; comparisons evaluate themselves.
  const auto& op = *static_cast<const zqrLogicalOperator*>(node.op);
  truth = op.apply(*node.left, node.right, object, status);
  return status;
}

namespace {

bool compatible(const zqrValue* left, const zqrValue* right) {
  if (!left || !right) return false;
  return (left->isString() && right->isString()) || (left->isNumber() && right->isNumber());
}

}  // namespace

zqrRelationalValue::zqrRelationalValue(zqrRelationalOperator* op, zqrValue* left, zqrValue* right,
                                       bool checkTypes)
    : zqrTruthValue(op, left, right), checkTypes(checkTypes) {
  parseResult = this;
  parseOk = 1;
  try {
    checkAndConvertOperands();
  } catch (...) {
    // Out of memory, or an error handler that throws: the operands stay with
    // the caller, as they would had this node never been built.
    node.left = nullptr;
    node.right = nullptr;
    parseResult = nullptr;
    throw;
  }
}

void zqrRelationalValue::checkAndConvertOperands() {
  zqrValue*& left = node.left;
  zqrValue*& right = node.right;
  if (checkTypes && !compatible(left, right)) {
    parseOk = 0;
    reportQueryError("relational operator has incompatible arguments\n");
    return;
  }
  if (!left || !right) return;
  // Mixed numbers compare as doubles.  A conversion whose allocation fails
  // never adopts its operand.
  if (left->isFloat() && right->isInteger()) {
    right = new zqrCastIntToFloat(right);
  } else if (right->isFloat() && left->isInteger()) {
    left = new zqrCastIntToFloat(left);
  }
  parseResult = this;
}

int zqrRelationalValue::evaluate(zpiHandle<zzObj>& object) {
  if (!node.left || !node.left->evaluate(object)) return 0;
  // A comparison always has two operands in an accepted tree; a node left
  // without one by a failed build must not be applied.
  if (!node.right || !node.right->evaluate(object)) return 0;
  truth = relationalOperator()->apply(*node.left, *node.right);
  return 1;
}

zqrRelationalOperator* zqrRelationalValue::relationalOperator() const {
  return static_cast<zqrRelationalOperator*>(node.op);
}

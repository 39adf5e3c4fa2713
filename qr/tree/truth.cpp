#include "qr/tree/truth.h"

#include <memory>

#include "qr/frontend/parsestate.h"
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

// Wraps operand in a conversion, keeping it with the caller should the
// allocation fail.
zqrValue* convertedToFloat(zqrValue* operand) {
  auto cast = std::make_unique<zqrCastIntToFloat>(nullptr);
  cast->operand = operand;
  return cast.release();
}

}  // namespace

zqrRelationalValue::zqrRelationalValue(zqrRelationalOperator* op, zqrValue* left, zqrValue* right,
                                       bool checkTypes)
    : zqrTruthValue(op, left, right), checkTypes(checkTypes) {
  parseResult = this;
  parseOk = 1;
  if (checkTypes && !compatible(left, right)) {
    reportQueryError("relational operator has incompatible arguments\n");
    parseOk = 0;
    return;
  }
  if (!left || !right) return;
  try {
    // Mixed numbers compare as doubles.
    if (left->isFloat() && right->isInteger()) {
      node.right = convertedToFloat(right);
    } else if (right->isFloat() && left->isInteger()) {
      node.left = convertedToFloat(left);
    }
  } catch (...) {
    // The operands stay with the caller, as they would had this node never
    // been built.
    node.left = nullptr;
    node.right = nullptr;
    parseResult = nullptr;
    throw;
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

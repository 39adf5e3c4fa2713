#include "qr/userrelation.h"

bool zqrUserRelationalOp::apply(const zqrValue& left, const zqrValue& right) const {
  if (!function) return false;
  const void* rightValue = right.getValuePointer();
  const void* leftValue = left.getValuePointer();
  return function(leftValue, rightValue, leftType, rightType);
}

namespace {

zqrDataType dataTypeOf(const zqrValue* value) {
  return value ? value->getDataType() : zqrNoDataType;
}

}  // namespace

zqrUserRelation::zqrUserRelation(zqrUserOperatorFunction function, zqrValue* left, zqrValue* right)
    : zqrUserRelation(
          std::make_unique<zqrUserRelationalOp>(function, dataTypeOf(left), dataTypeOf(right)),
          left, right) {}

zqrUserRelation::zqrUserRelation(std::unique_ptr<zqrUserRelationalOp>&& op, zqrValue* left,
                                 zqrValue* right)
    : zqrRelationalValue(op.get(), left, right, false), userOperator(op.release()) {
  // The comparison may have converted an operand: the function is told the
  // type of the value it will be pointed at.
  userOperator->leftType = dataTypeOf(node.left);
  userOperator->rightType = dataTypeOf(node.right);
}

zqrUserRelation::~zqrUserRelation() { delete userOperator; }

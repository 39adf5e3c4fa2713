// The tree nodes of a user-defined relational operator.
#pragma once

#include <memory>

#include "qr/tree/truth.h"
#include "qr/useroperators.h"

// Calls the application's function; never indexable.
class zqrUserRelationalOp final : public zqrRelationalOperator {
 public:
  zqrUserRelationalOp(zqrUserOperatorFunction function, zqrDataType leftType, zqrDataType rightType)
      : function(function), leftType(leftType), rightType(rightType) {}
  const char* getName() const override { return "user defined relational operator"; }
  // False, without a call, when there is no function.
  bool apply(const zqrValue& left, const zqrValue& right) const override;

  zqrUserOperatorFunction function;
  zqrDataType leftType;
  zqrDataType rightType;
};

// A comparison by a user operator: built without the type check, owns its
// operator and its operands.  The operand types are those of the operands the
// relation ends up with, so that an integer converted to floating for a
// comparison with a floating operand is seen as the double it then is.
class zqrUserRelation final : public zqrRelationalValue {
 public:
  zqrUserRelation(zqrUserOperatorFunction function, zqrValue* left, zqrValue* right);
  ~zqrUserRelation() override;

  zqrUserRelationalOp* userOperator;

 private:
  // The operator is released again should the comparison's construction throw.
  zqrUserRelation(std::unique_ptr<zqrUserRelationalOp>&& op, zqrValue* left, zqrValue* right);
};

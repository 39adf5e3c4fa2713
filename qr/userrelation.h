// The tree nodes of a user-defined relational operator.
#pragma once

#include "qr/tree/truth.h"
#include "qr/useroperators.h"

// Calls the application's function; never indexable.
class zqrUserRelationalOp final : public zqrRelationalOperator {
 public:
  zqrUserRelationalOp(zqrUserOperatorFunction function, zqrDataType leftType, zqrDataType rightType)
      : function(function), leftType(leftType), rightType(rightType) {}
  const char* getName() const override { return "user defined relational operator"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;

  zqrUserOperatorFunction function;
  zqrDataType leftType;
  zqrDataType rightType;
};

// A comparison by a user operator: built without the type check, owns its operator.
class zqrUserRelation final : public zqrRelationalValue {
 public:
  // Takes the operand types before any conversion is wrapped around them.
  zqrUserRelation(zqrUserOperatorFunction function, zqrValue* left, zqrValue* right);
  ~zqrUserRelation() override;

  zqrUserRelationalOp* userOperator;
};

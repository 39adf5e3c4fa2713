// Integer and floating values: literals, arithmetic nodes and the conversion
// of an integer operand to floating.
#pragma once

#include "qr/tree/arithmetic.h"
#include "qr/tree/operands.h"
#include "qr/tree/operators.h"
#include "qr/tree/relations.h"
#include "qr/tree/value.h"

// Integer to double: unsigned values of 2^63 or more convert as twice their half.
double zqrIntegerToFloat(IntegerResult value);
// Double to signed integer, truncated toward zero; NaN gives 0 and values
// outside the signed 64-bit range saturate.
IntegerResult zqrFloatToInteger(double value);

class zqrIntegerValue : public zqrValue {
 public:
  bool isNumber() const override { return true; }
  bool isInteger() const override { return true; }
  IntegerResult getInteger() const override { return intValue; }
  double getFloat() const override { return zqrIntegerToFloat(intValue); }
  const void* getValuePointer() const override { return &intValue; }
  bool isEqual(const zqrValue& other) const override;
  bool isNotEqual(const zqrValue& other) const override;
  bool isLessThan(const zqrValue& other) const override;
  bool isGreaterThan(const zqrValue& other) const override;
  bool isLessThanEqual(const zqrValue& other) const override;
  bool isGreaterThanEqual(const zqrValue& other) const override;
  // Where the latest result is kept (qr/tree/operands.h).
  const IntegerResult* integerResult() const { return &intValue; }

 protected:
  zqrIntegerValue() = default;
  explicit zqrIntegerValue(IntegerResult value) : intValue(value) {}

  IntegerResult intValue;
};

class zqrIntegerConstantValue final : public zqrIntegerValue {
 public:
  explicit zqrIntegerConstantValue(IntegerResult value) : zqrIntegerValue(value) {}
  bool isConstant() const override { return true; }
  zqrDataType getDataType() const override;
  int evaluate(zpiHandle<zzObj>&) override { return 1; }
  void print(int indent) const override;
};

class zqrFloatValue : public zqrValue {
 public:
  bool isNumber() const override { return true; }
  bool isFloat() const override { return true; }
  zqrDataType getDataType() const override { return zqrFloating; }
  IntegerResult getInteger() const override { return zqrFloatToInteger(floatValue); }
  double getFloat() const override { return floatValue; }
  const void* getValuePointer() const override { return &floatValue; }
  bool isEqual(const zqrValue& other) const override;
  bool isNotEqual(const zqrValue& other) const override;
  bool isLessThan(const zqrValue& other) const override;
  bool isGreaterThan(const zqrValue& other) const override;
  bool isLessThanEqual(const zqrValue& other) const override;
  bool isGreaterThanEqual(const zqrValue& other) const override;
  // Where the latest result is kept (qr/tree/operands.h).
  const double* floatResult() const { return &floatValue; }

 protected:
  zqrFloatValue() = default;
  explicit zqrFloatValue(double value) : floatValue(value) {}

  double floatValue = 0.0;
};

class zqrFloatConstantValue final : public zqrFloatValue {
 public:
  explicit zqrFloatConstantValue(double value) : zqrFloatValue(value) {}
  bool isConstant() const override { return true; }
  int evaluate(zpiHandle<zzObj>&) override { return 1; }
  void print(int indent) const override;
};

// An integer operand converted to floating; owns the operand.
class zqrCastIntToFloat final : public zqrFloatValue {
 public:
  explicit zqrCastIntToFloat(zqrValue* operand) : operand(operand) {}
  ~zqrCastIntToFloat() override { delete operand; }
  bool isConstant() const override { return operand && operand->isConstant(); }
  int evaluate(zpiHandle<zzObj>& object) override;
  void print(int indent) const override;

  zqrValue* operand;
  zqrPlan<zqrArithmetic> plan;  // only plan.left is used
};

// A planned integer node's evaluation (of a zqrIntegerExprValue), made for
// one built-in operation: evaluates the operands (the right one only if it
// varies) and computes.  Null for zqrArithmetic::asked (through the operator).
// flagSettled: the node's unsigned flag is the same for every object and
// has been set (settleUnsigned), so that + - * and << compute the number
// only; those then read an operand whose form is Form::int64 (a signed 64-bit
// attribute) without choosing the form per object, and call a left operand
// that is a planned node that varies (leftIsNode) without testing it first.
zqrDirectEvaluation zqrIntegerEvaluationFor(zqrArithmetic kind, bool rightVaries, bool flagSettled,
                                            zqrFieldValue::Form leftForm,
                                            zqrFieldValue::Form rightForm, bool leftIsNode);

// An arithmetic node computed in integers; both operands are integers.
class zqrIntegerExprValue final : public zqrIntegerValue, public zqrArithmeticExpr {
 public:
  zqrIntegerExprValue(zqrArithmeticOperator* op, zqrValue* left, zqrValue* right)
      : zqrArithmeticExpr(op, left, right) {}
  zqrDataType getDataType() const override;
  int evaluate(zpiHandle<zzObj>& object) override;
  void print(int indent) const override { node.print(indent); }
  // For the direct evaluations, which keep their result where the node does.
  void setResult(IntegerResult value) { intValue = value; }
  void setNumber(int64_t number) { intValue.number = number; }
  void settleUnsigned(bool isUnsigned) {
    intValue.isUnsigned = isUnsigned;
    unsignedSettled = true;
  }
  // Whether the plan settled the flag: a parent planned later reads it here
  // rather than walking this subtree again.
  bool hasSettledUnsigned() const { return unsignedSettled; }

  zqrPlan<zqrArithmetic> plan;
  zqrDirectEvaluation evaluateDirectly = nullptr;  // of a ready plan

 private:
  bool unsignedSettled = false;
  __attribute__((noinline)) int evaluateThroughOperator(zpiHandle<zzObj>& object);
  int evaluateAsked(zpiHandle<zzObj>& object);
};

// An arithmetic node computed in doubles; both operands are floating.
class zqrFloatExprValue final : public zqrFloatValue, public zqrArithmeticExpr {
 public:
  zqrFloatExprValue(zqrArithmeticOperator* op, zqrValue* left, zqrValue* right)
      : zqrArithmeticExpr(op, left, right) {}
  int evaluate(zpiHandle<zzObj>& object) override;
  void print(int indent) const override { node.print(indent); }

  zqrPlan<zqrArithmetic> plan;

 private:
  int evaluateAsked(zpiHandle<zzObj>& object);
};

// Builds the integer or floating node for op over left and right, wrapping
// integer operands of a floating node in conversions.  Null (with the error
// reported) when an operand is missing or not a number; the operands then
// stay with the caller.  Sets parseOk and parseResult.
zqrValue* makeArithmeticExpr(zqrArithmeticOperator* op, zqrValue* left, zqrValue* right);

// The arithmetic of a batch program: integer and floating operations and the
// conversion of integers to floating.
#pragma once

#include <memory>

#include "qr/batch/batchnode.h"

class zqrArithmeticOperator;

enum class zqrBatchOperation : uint8_t {
  add,
  subtract,
  multiply,
  divide,
  modulus,
  shiftLeft,
  shiftRight
};

// The operation of one of the built-in arithmetic operators; false for any
// other operator.
bool zqrBatchOperationOf(const zqrArithmeticOperator* op, zqrBatchOperation& operation);

// Left, then right only where left is known; an operand that is unknown, or
// a division without a result, makes the value unknown.
class zqrBatchIntegerArithmetic final : public zqrBatchNode {
 public:
  zqrBatchIntegerArithmetic(zqrBatchOperation operation, zqrBatchNode& left, zqrBatchNode& right,
                            uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  // canFail: apply may leave a value unknown (a division).
  template <bool canFail, class Apply>
  void combine(const zqrSelection& selection, Apply apply);

  zqrBatchOperation operation_;
  zqrBatchNode& left_;
  zqrBatchNode& right_;
  zqrColumn<uint32_t> leftKnown_;
};

// Addition, subtraction, multiplication and division computed here; the
// operators without a floating form go through the operator for every object,
// which prints its diagnostic just as the tree does.
class zqrBatchFloatArithmetic final : public zqrBatchNode {
 public:
  zqrBatchFloatArithmetic(const zqrArithmeticOperator& op, zqrBatchNode& left, zqrBatchNode& right,
                          uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  template <class Apply>
  void combine(const zqrSelection& selection, Apply apply);

  const zqrArithmeticOperator& op_;
  zqrBatchOperation operation_ = zqrBatchOperation::modulus;
  bool computedHere_ = false;
  zqrBatchNode& left_;
  zqrBatchNode& right_;
  zqrColumn<uint32_t> leftKnown_;
};

class zqrBatchIntegerToFloat final : public zqrBatchNode {
 public:
  zqrBatchIntegerToFloat(zqrBatchNode& operand, uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  zqrBatchNode& operand_;
};

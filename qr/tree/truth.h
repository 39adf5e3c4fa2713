// Truth values: the logical nodes and the comparisons.
#pragma once

#include "qr/tree/operators.h"
#include "qr/tree/value.h"

// A logical node (and, or, not); `node.right` is null for not.
class zqrTruthValue : public zqrValue {
 public:
  zqrTruthValue(zqrLogicalOperator* op, zqrValue* left, zqrValue* right) : node(op, left, right) {}
  zqrDataType getDataType() const override { return zqrTruth; }
  bool getTruth() const override { return truth; }
  const void* getValuePointer() const override { return &truth; }
  int evaluate(zpiHandle<zzObj>& object) override;
  void addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count) override;
  void print(int indent) const override { node.print(indent); }

  bool truth = false;
  zqrNode node;

 protected:
  // For comparisons, whose operator is relational.
  zqrTruthValue(zqrRelationalOperator* op, zqrValue* left, zqrValue* right)
      : node(op, left, right) {}
};

// A comparison.  With checkTypes, both operands must be strings or both
// numbers ("relational operator has incompatible arguments\n" otherwise);
// an integer operand compared with a floating one is wrapped in a conversion.
// Sets parseResult and parseOk.
class zqrRelationalValue : public zqrTruthValue {
 public:
  zqrRelationalValue(zqrRelationalOperator* op, zqrValue* left, zqrValue* right, bool checkTypes);
  int evaluate(zpiHandle<zzObj>& object) override;
  void addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count) override;

  zqrRelationalOperator* relationalOperator() const;

  bool checkTypes;

 private:
  void checkAndConvertOperands();
};

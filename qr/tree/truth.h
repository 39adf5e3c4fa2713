// Truth values: the logical nodes and the comparisons.
#pragma once

#include "qr/tree/operands.h"
#include "qr/tree/operators.h"
#include "qr/tree/relations.h"
#include "qr/tree/value.h"

// How a comparison node compares its operands itself, as its left operand
// would compare itself (the operands' kinds are settled when the tree is
// built); asked: through its operator.  Integers compare as their unsigned
// flags say; where the plan knows both flags for every object (attributes,
// literals and built-in arithmetic over them), it settles the order once:
// signed, or unsigned when either operand is.
enum class zqrComparedAs : uint8_t {
  asked,
  integers,
  signedIntegers,
  unsignedIntegers,
  floats,
  texts
};

// A planned comparison node's evaluation (of a zqrRelationalValue), made for
// one kind and relation: evaluates the operands (the right one only if it
// varies) and compares them.  leftForm: the form of a left operand that is
// an attribute (Form::none for any other operand), read without choosing it
// per object where the kind allows; leftIsNode: the left operand is a
// planned interior node that varies (zqrOperand::evaluateAs), for the number
// kinds.  Null for zqrComparedAs::asked.
zqrDirectEvaluation zqrDirectComparisonFor(zqrComparedAs as, zqrRelation relation, bool rightVaries,
                                           zqrFieldValue::Form leftForm, bool leftIsNode);

// A planned pattern match's evaluation (of a zqrRelationalValue whose left
// operand is the text and whose right one the pattern literal, compiled):
// testsPrefix when the pattern has a literal prefix compared byte by byte,
// which settles most texts that fail it without the matcher; leftForm as for
// zqrDirectComparisonFor.
zqrDirectEvaluation zqrDirectMatchFor(bool negated, bool testsPrefix, zqrFieldValue::Form leftForm);

// The logic a logical node applies itself; asked: through its operator.
enum class zqrLogic : uint8_t { asked, conjunction, disjunction, negation };

// A planned logical node's evaluation (of a zqrTruthValue), made for one
// logic; null for zqrLogic::asked.
zqrDirectEvaluation zqrDirectLogicFor(zqrLogic logic);

// A logical node (and, or, not); `node.right` is null for not.
class zqrTruthValue : public zqrValue {
 public:
  zqrTruthValue(zqrLogicalOperator* op, zqrValue* left, zqrValue* right) : node(op, left, right) {}
  zqrDataType getDataType() const override { return zqrTruth; }
  bool getTruth() const override { return truth; }
  const void* getValuePointer() const override { return &truth; }
  int evaluate(zpiHandle<zzObj>& object) override;
  // Defined in qr/fields/lookupkeys.cpp, with the rest of the key building:
  // it descends through and nodes only.
  void addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count) override;
  void print(int indent) const override { node.print(indent); }

  // Where the latest result is kept (qr/tree/operands.h).
  const bool* truthResult() const { return &truth; }

  bool truth = false;
  zqrNode node;
  zqrPlan<zqrLogic> plan;
  zqrDirectEvaluation applyDirectly = nullptr;  // of a ready plan

 protected:
  // For comparisons, whose operator is relational.
  zqrTruthValue(zqrRelationalOperator* op, zqrValue* left, zqrValue* right)
      : node(op, left, right) {}

 private:
  __attribute__((noinline)) int evaluateThroughOperator(zpiHandle<zzObj>& object);
};

// A comparison.  With checkTypes, both operands must be strings or both
// numbers ("relational operator has incompatible arguments\n" otherwise);
// an integer operand compared with a floating one is wrapped in a conversion.
// Sets parseResult and parseOk.
class zqrRelationalValue : public zqrTruthValue {
 public:
  zqrRelationalValue(zqrRelationalOperator* op, zqrValue* left, zqrValue* right, bool checkTypes);
  int evaluate(zpiHandle<zzObj>& object) override;
  // Defined in qr/fields/lookupkeys.cpp: a field for an attribute compared
  // with a constant.
  void addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count) override;

  zqrRelationalOperator* relationalOperator() const;

  bool checkTypes;
  zqrPlan<zqrComparedAs> comparisonPlan;
  zqrDirectEvaluation compareDirectly = nullptr;  // of a plan that compares directly
  // Of a pattern match that the node makes itself: the right operand's
  // compiled pattern and the literal text every whole-text match begins with.
  const regex_t* pattern = nullptr;
  const char* patternPrefix = "";

 private:
  void checkAndConvertOperands();
  __attribute__((noinline)) int evaluateThroughOperator(zpiHandle<zzObj>& object);
  int evaluateAsked(zpiHandle<zzObj>& object);
};

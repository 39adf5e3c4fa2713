#include "qr/tree/truth.h"

#include "qr/parsestate.h"
#include "qr/tree/numbers.h"

int zqrTruthValue::evaluate(zpiHandle<zzObj>& object) {
  int status = 0;
  switch (plan.kind) {
    case zqrLogic::conjunction:
      truth = zqrConjunction(plan.left, plan.right, object, status);
      return status;
    case zqrLogic::disjunction:
      truth = zqrDisjunction(plan.left, plan.right, object, status);
      return status;
    case zqrLogic::negation:
      truth = zqrNegation(plan.left, object, status);
      return status;
    case zqrLogic::asked:
      break;
  }
  if (!node.left) return 0;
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
  if (!comparisonPlan.ready) return evaluateAsked(object);
  if (!comparisonPlan.left.evaluate(object) || !comparisonPlan.right.evaluate(object)) return 0;
  truth = compareDirectly != nullptr ? compareDirectly(comparisonPlan.left, comparisonPlan.right)
                                     : relationalOperator()->apply(*node.left, *node.right);
  return 1;
}

namespace {

// One function per kind and relation, so that a direct comparison decides
// nothing but the comparison itself.
template <zqrRelation relation>
bool integersHold(const zqrOperand& left, const zqrOperand& right) {
  return zqrHoldsForIntegers(relation, left.getInteger(), right.getInteger());
}

template <zqrRelation relation>
bool floatsHold(const zqrOperand& left, const zqrOperand& right) {
  return zqrHolds(relation, left.getFloat(), right.getFloat());
}

template <zqrRelation relation>
bool textsHold(const zqrOperand& left, const zqrOperand& right) {
  return zqrHoldsForTexts(relation, left.getString(), right.getString());
}

template <bool (*... compare)(const zqrOperand&, const zqrOperand&)>
constexpr zqrDirectComparison pick(zqrRelation relation) {
  constexpr zqrDirectComparison table[] = {compare...};
  return table[static_cast<int>(relation)];
}

}  // namespace

zqrDirectComparison zqrDirectComparisonFor(zqrComparedAs as, zqrRelation relation) {
  using R = zqrRelation;
  switch (as) {
    case zqrComparedAs::integers:
      return pick<integersHold<R::equal>, integersHold<R::notEqual>, integersHold<R::less>,
                  integersHold<R::greater>, integersHold<R::lessEqual>,
                  integersHold<R::greaterEqual>>(relation);
    case zqrComparedAs::floats:
      return pick<floatsHold<R::equal>, floatsHold<R::notEqual>, floatsHold<R::less>,
                  floatsHold<R::greater>, floatsHold<R::lessEqual>, floatsHold<R::greaterEqual>>(
          relation);
    case zqrComparedAs::texts:
      return pick<textsHold<R::equal>, textsHold<R::notEqual>, textsHold<R::less>,
                  textsHold<R::greater>, textsHold<R::lessEqual>, textsHold<R::greaterEqual>>(
          relation);
    case zqrComparedAs::asked:
      break;
  }
  return nullptr;
}

int zqrRelationalValue::evaluateAsked(zpiHandle<zzObj>& object) {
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

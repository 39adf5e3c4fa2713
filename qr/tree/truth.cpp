#include "qr/tree/truth.h"

#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"

// Kept to the direct logic and a jump, so that the planned case pays for no
// frame of the others.
int zqrTruthValue::evaluate(zpiHandle<zzObj>& object) {
  if (applyDirectly != nullptr) return applyDirectly(*this, object);
  return evaluateThroughOperator(object);
}

int zqrTruthValue::evaluateThroughOperator(zpiHandle<zzObj>& object) {
  if (!node.left) return 0;
  // Only the logical constructor reaches here; comparisons evaluate themselves.
  const auto& op = *static_cast<const zqrLogicalOperator*>(node.op);
  int status = 0;
  truth = op.apply(*node.left, node.right, object, status);
  return status;
}

namespace {

template <zqrLogic logic>
int applyLogic(zqrValue& value, zpiHandle<zzObj>& object) {
  auto& node = static_cast<zqrTruthValue&>(value);
  int status = 0;
  if constexpr (logic == zqrLogic::conjunction)
    node.truth = zqrConjunction(node.plan.left, node.plan.right, object, status);
  else if constexpr (logic == zqrLogic::disjunction)
    node.truth = zqrDisjunction(node.plan.left, node.plan.right, object, status);
  else
    node.truth = zqrNegation(node.plan.left, object, status);
  return status;
}

}  // namespace

zqrDirectEvaluation zqrDirectLogicFor(zqrLogic logic) {
  switch (logic) {
    case zqrLogic::conjunction:
      return applyLogic<zqrLogic::conjunction>;
    case zqrLogic::disjunction:
      return applyLogic<zqrLogic::disjunction>;
    case zqrLogic::negation:
      return applyLogic<zqrLogic::negation>;
    case zqrLogic::asked:
      break;
  }
  return nullptr;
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

// Kept to the direct comparison and a jump, so that the planned case pays
// for no frame of the others.
int zqrRelationalValue::evaluate(zpiHandle<zzObj>& object) {
  if (compareDirectly != nullptr) return compareDirectly(*this, object);
  return evaluateThroughOperator(object);
}

int zqrRelationalValue::evaluateThroughOperator(zpiHandle<zzObj>& object) {
  if (!comparisonPlan.ready) return evaluateAsked(object);
  if (!comparisonPlan.left.evaluate(object) || !comparisonPlan.right.evaluate(object)) return 0;
  truth = relationalOperator()->apply(*node.left, *node.right);
  return 1;
}

namespace {

template <zqrComparedAs as, zqrRelation relation>
bool holds(const zqrOperand& left, const zqrOperand& right) {
  if constexpr (as == zqrComparedAs::integers)
    return zqrHoldsForIntegers(relation, left.getInteger(), right.getInteger());
  else if constexpr (as == zqrComparedAs::signedIntegers)
    return zqrHolds(relation, left.getInteger().number, right.getInteger().number);
  else if constexpr (as == zqrComparedAs::unsignedIntegers)
    return zqrHolds(relation, static_cast<uint64_t>(left.getInteger().number),
                    static_cast<uint64_t>(right.getInteger().number));
  else if constexpr (as == zqrComparedAs::floats)
    return zqrHolds(relation, left.getFloat(), right.getFloat());
  else
    return zqrHoldsForTexts(relation, left.getString(), right.getString());
}

// One function per kind, relation and whether the right operand is a
// constant, so that a planned comparison decides nothing but the comparison
// itself.
using Form = zqrFieldValue::Form;

template <Form leftForm, bool leftNode = false>
bool evaluateLeft(const zqrOperand& left, zpiHandle<zzObj>& object) {
  return left.evaluateAs<leftForm, leftNode>(object);
}

template <zqrComparedAs as, zqrRelation relation, bool rightVaries, Form leftForm = Form::none,
          bool leftNode = false>
int evaluateAndCompare(zqrValue& value, zpiHandle<zzObj>& object) {
  auto& node = static_cast<zqrRelationalValue&>(value);
  const zqrOperand& left = node.comparisonPlan.left;
  const zqrOperand& right = node.comparisonPlan.right;
  if (!evaluateLeft<leftForm, leftNode>(left, object)) return 0;
  if (rightVaries && !right.evaluate(object)) return 0;
  node.truth = holds<as, relation>(left, right);
  return 1;
}

template <zqrComparedAs as, bool rightVaries, Form leftForm, bool leftNode>
zqrDirectEvaluation forRelation(zqrRelation relation) {
  using R = zqrRelation;
  switch (relation) {
    case R::equal:
      return evaluateAndCompare<as, R::equal, rightVaries, leftForm, leftNode>;
    case R::notEqual:
      return evaluateAndCompare<as, R::notEqual, rightVaries, leftForm, leftNode>;
    case R::less:
      return evaluateAndCompare<as, R::less, rightVaries, leftForm, leftNode>;
    case R::greater:
      return evaluateAndCompare<as, R::greater, rightVaries, leftForm, leftNode>;
    case R::lessEqual:
      return evaluateAndCompare<as, R::lessEqual, rightVaries, leftForm, leftNode>;
    case R::greaterEqual:
      return evaluateAndCompare<as, R::greaterEqual, rightVaries, leftForm, leftNode>;
  }
  return nullptr;
}

template <zqrComparedAs as, Form leftForm = Form::none, bool leftNode = false>
zqrDirectEvaluation forKind(zqrRelation relation, bool rightVaries) {
  return rightVaries ? forRelation<as, true, leftForm, leftNode>(relation)
                     : forRelation<as, false, leftForm, leftNode>(relation);
}

// Numbers are often computed before they are compared (`a * 2 + b > 50`):
// an arithmetic node on the left is called straight.
template <zqrComparedAs as>
zqrDirectEvaluation forLeftOperand(zqrRelation relation, bool rightVaries, bool leftNode) {
  if (leftNode) return forKind<as, Form::none, true>(relation, rightVaries);
  return forKind<as>(relation, rightVaries);
}

// The attributes most predicates compare, each of the one kind its form
// compares as: 64-bit signed integers, doubles, 8-bit texts.
template <zqrComparedAs as, Form form>
zqrDirectEvaluation forKind(zqrRelation relation, bool rightVaries, Form leftForm, bool leftNode) {
  if (leftForm == form) return forKind<as, form>(relation, rightVaries);
  if constexpr (form == Form::text)
    return forKind<as>(relation, rightVaries);
  else
    return forLeftOperand<as>(relation, rightVaries, leftNode);
}

}  // namespace

zqrDirectEvaluation zqrDirectComparisonFor(zqrComparedAs as, zqrRelation relation, bool rightVaries,
                                           Form leftForm, bool leftIsNode) {
  switch (as) {
    case zqrComparedAs::integers:
      return forLeftOperand<zqrComparedAs::integers>(relation, rightVaries, leftIsNode);
    case zqrComparedAs::signedIntegers:
      return forKind<zqrComparedAs::signedIntegers, Form::int64>(relation, rightVaries, leftForm,
                                                                 leftIsNode);
    case zqrComparedAs::unsignedIntegers:
      return forKind<zqrComparedAs::unsignedIntegers, Form::int64>(relation, rightVaries, leftForm,
                                                                   leftIsNode);
    case zqrComparedAs::floats:
      return forKind<zqrComparedAs::floats, Form::float64>(relation, rightVaries, leftForm,
                                                           leftIsNode);
    case zqrComparedAs::texts:
      return forKind<zqrComparedAs::texts, Form::text>(relation, rightVaries, leftForm, leftIsNode);
    case zqrComparedAs::asked:
      break;
  }
  return nullptr;
}

namespace {

// Whether text begins with prefix; stops at the first byte that differs,
// which for most texts is the first (the text's NUL differs from every byte
// of a prefix, so it is never read past).
bool beginsWith(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++prefix, ++text)
    if (*text != *prefix) return false;
  return true;
}

// As the left operand's matchesRegularExpression answers with the pattern
// literal: the pattern matches the whole text.
template <bool negated, bool testsPrefix, Form leftForm>
int evaluateMatch(zqrValue& value, zpiHandle<zzObj>& object) {
  auto& node = static_cast<zqrRelationalValue&>(value);
  const zqrOperand& text = node.comparisonPlan.left;
  if (!evaluateLeft<leftForm>(text, object)) return 0;
  const char* subject = text.getString();
  const bool matches = (!testsPrefix || beginsWith(subject, node.patternPrefix)) &&
                       zqrMatchesWholeText(*node.pattern, subject);
  node.truth = matches != negated;
  return 1;
}

}  // namespace

namespace {

template <Form leftForm>
zqrDirectEvaluation matchFor(bool negated, bool testsPrefix) {
  if (negated)
    return testsPrefix ? evaluateMatch<true, true, leftForm> : evaluateMatch<true, false, leftForm>;
  return testsPrefix ? evaluateMatch<false, true, leftForm> : evaluateMatch<false, false, leftForm>;
}

}  // namespace

zqrDirectEvaluation zqrDirectMatchFor(bool negated, bool testsPrefix, Form leftForm) {
  return leftForm == Form::text ? matchFor<Form::text>(negated, testsPrefix)
                                : matchFor<Form::none>(negated, testsPrefix);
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

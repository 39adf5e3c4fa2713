#include "qr/evaluationplan.h"

#include <typeinfo>

#include "qr/fields/fieldvalue.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"
#include "qr/tree/truth.h"
#include "qr/userrelation.h"

namespace {

// The node classes the plan knows.  Found by type identity, not by
// dynamic_cast: a parse plans every node, and walking the class hierarchy
// (whose names are compared as strings across shared objects) cost more
// than the rest of a parse.
enum class NodeClass {
  other,
  field,
  integerLiteral,
  integerArithmetic,
  floatLiteral,
  conversion,
  floatArithmetic,
  textLiteral,
  logical,
  comparison,
};

struct KnownClass {
  const std::type_info* type;
  NodeClass nodeClass;
};

const KnownClass knownClasses[] = {
    {&typeid(zqrFieldValue), NodeClass::field},
    {&typeid(zqrIntegerConstantValue), NodeClass::integerLiteral},
    {&typeid(zqrRelationalValue), NodeClass::comparison},
    {&typeid(zqrTruthValue), NodeClass::logical},
    {&typeid(zqrIntegerExprValue), NodeClass::integerArithmetic},
    {&typeid(zqrRegularExpressionOrStringLiteral), NodeClass::textLiteral},
    {&typeid(zqrFloatConstantValue), NodeClass::floatLiteral},
    {&typeid(zqrCastIntToFloat), NodeClass::conversion},
    {&typeid(zqrFloatExprValue), NodeClass::floatArithmetic},
    {&typeid(zqrStringLiteralValue), NodeClass::textLiteral},
    {&typeid(zqrUserRelation), NodeClass::comparison},
};

// The classes are defined (with their type information) in this library, so
// their nodes' type information is the very object typeid names here; the
// comparison by name is only for a node made elsewhere.
NodeClass classOf(const zqrValue& value) {
  const std::type_info& type = typeid(value);
  for (const KnownClass& known : knownClasses)
    if (&type == known.type) return known.nodeClass;
  for (const KnownClass& known : knownClasses)
    if (type == *known.type) return known.nodeClass;
  return NodeClass::other;
}

// Plans value and everything below it; true when value is a constant whose
// result is now computed, so that its parent need not evaluate it again.
bool plan(zqrValue* value);

// Where value keeps each form of its result, when it is a node that does.
zqrOperand operandFor(zqrValue* value, bool constant) {
  zqrOperand operand;
  operand.value = value;
  if (value == nullptr) return operand;
  operand.varies = !constant;
  switch (classOf(*value)) {
    case NodeClass::field: {
      auto* field = static_cast<zqrFieldValue*>(value);
      operand.field = field;
      operand.integer = field->integerResult();
      operand.floating = field->floatResult();
      operand.text = field->textResult();
      break;
    }
    case NodeClass::integerLiteral:
    case NodeClass::integerArithmetic:
      operand.integer = static_cast<const zqrIntegerValue*>(value)->integerResult();
      break;
    case NodeClass::floatLiteral:
    case NodeClass::conversion:
    case NodeClass::floatArithmetic:
      operand.floating = static_cast<const zqrFloatValue*>(value)->floatResult();
      break;
    case NodeClass::textLiteral:
      operand.text = &static_cast<const zqrStringLiteralValue*>(value)->text;
      break;
    case NodeClass::logical:
    case NodeClass::comparison:
      operand.truth = static_cast<const zqrTruthValue*>(value)->truthResult();
      break;
    case NodeClass::other:
      break;
  }
  return operand;
}

zqrOperand plannedOperand(zqrValue* value) { return operandFor(value, plan(value)); }

// A node whose operands are all constants computes its result here, once; it
// is constant from then on only if that succeeded (1 / 0 fails for every
// object, so it keeps failing per object as it would unplanned).
bool computedOnce(zqrValue& node, bool operandsConstant) {
  if (!operandsConstant) return false;
  zpiHandle<zzObj> noObject;
  return node.evaluate(noObject) != 0;
}

zqrArithmetic arithmeticOf(const zqrOperator* op) {
  if (op == &zqrAddOp::instance) return zqrArithmetic::add;
  if (op == &zqrSubtractOp::instance) return zqrArithmetic::subtract;
  if (op == &zqrMultiplyOp::instance) return zqrArithmetic::multiply;
  if (op == &zqrDivideOp::instance) return zqrArithmetic::divide;
  if (op == &zqrModulusOp::instance) return zqrArithmetic::remainder;
  if (op == &zqrLeftShiftOp::instance) return zqrArithmetic::shiftLeft;
  if (op == &zqrRightShiftOp::instance) return zqrArithmetic::shiftRight;
  return zqrArithmetic::asked;
}

zqrLogic logicOf(const zqrOperator* op) {
  if (op == &zqrLogicalAndOp::instance) return zqrLogic::conjunction;
  if (op == &zqrLogicalOrOp::instance) return zqrLogic::disjunction;
  if (op == &zqrLogicalNotOp::instance) return zqrLogic::negation;
  return zqrLogic::asked;
}

// The six built-in comparisons; false for the pattern matches and user
// relations, which go through their operator.
bool relationOf(const zqrOperator* op, zqrRelation& relation) {
  if (op == &zqrEqualOp::instance)
    relation = zqrRelation::equal;
  else if (op == &zqrNotEqualOp::instance)
    relation = zqrRelation::notEqual;
  else if (op == &zqrLessThanOp::instance)
    relation = zqrRelation::less;
  else if (op == &zqrGreaterThanOp::instance)
    relation = zqrRelation::greater;
  else if (op == &zqrLessThanEqualOp::instance)
    relation = zqrRelation::lessEqual;
  else if (op == &zqrGreaterThanEqualOp::instance)
    relation = zqrRelation::greaterEqual;
  else
    return false;
  return true;
}

// How the left operand compares itself with another value; asked when it is
// no class whose comparison the node can make in its place.
zqrComparedAs comparedAs(const zqrValue* left) {
  switch (classOf(*left)) {
    case NodeClass::field: {
      // The order of the attribute's own comparison: text, then double, then integer.
      const auto* field = static_cast<const zqrFieldValue*>(left);
      if (field->isString()) return zqrComparedAs::texts;
      if (field->isFloat()) return zqrComparedAs::floats;
      if (field->isInteger()) return zqrComparedAs::integers;
      return zqrComparedAs::asked;
    }
    case NodeClass::integerLiteral:
    case NodeClass::integerArithmetic:
      return zqrComparedAs::integers;
    case NodeClass::floatLiteral:
    case NodeClass::conversion:
    case NodeClass::floatArithmetic:
      return zqrComparedAs::floats;
    case NodeClass::textLiteral:
      return zqrComparedAs::texts;
    default:
      return zqrComparedAs::asked;
  }
}

// Whether both operands keep the form a comparison of that kind reads.
bool keepsForm(zqrComparedAs as, const zqrOperand& left, const zqrOperand& right) {
  switch (as) {
    case zqrComparedAs::integers:
      return left.integer && right.integer;
    case zqrComparedAs::floats:
      return left.floating && right.floating;
    case zqrComparedAs::texts:
      return left.text && right.text;
    case zqrComparedAs::asked:
      break;
  }
  return false;
}

bool planComparison(zqrRelationalValue& comparison) {
  auto& settled = comparison.comparisonPlan;
  settled.left = plannedOperand(comparison.node.left);
  settled.right = plannedOperand(comparison.node.right);
  if (!settled.left.value || !settled.right.value) return false;
  zqrRelation relation = zqrRelation::equal;
  settled.kind = relationOf(comparison.node.op, relation) ? comparedAs(comparison.node.left)
                                                          : zqrComparedAs::asked;
  if (!keepsForm(settled.kind, settled.left, settled.right)) settled.kind = zqrComparedAs::asked;
  comparison.compareDirectly = zqrDirectComparisonFor(settled.kind, relation, settled.right.varies);
  settled.ready = true;
  return false;
}

bool planLogic(zqrTruthValue& logical) {
  auto& settled = logical.plan;
  settled.left = plannedOperand(logical.node.left);
  settled.right = plannedOperand(logical.node.right);
  const zqrLogic logic = logicOf(logical.node.op);
  const bool rightNeeded = logic != zqrLogic::negation;
  if (settled.left.truth && (!rightNeeded || settled.right.truth)) settled.kind = logic;
  settled.ready = settled.kind != zqrLogic::asked;
  logical.applyDirectly = zqrDirectLogicFor(settled.kind);
  return false;
}

template <class ExprNode, class Form>
bool planArithmetic(ExprNode& expr, Form zqrOperand::*form) {
  const bool leftConstant = plan(expr.node.left);
  const bool rightConstant = plan(expr.node.right);
  auto& settled = expr.plan;
  settled.left = operandFor(expr.node.left, leftConstant);
  settled.right = operandFor(expr.node.right, rightConstant);
  settled.kind = arithmeticOf(expr.node.op);
  settled.ready = settled.left.*form != nullptr && settled.right.*form != nullptr;
  return settled.ready && computedOnce(expr, leftConstant && rightConstant);
}

bool planConversion(zqrCastIntToFloat& conversion) {
  const bool constant = plan(conversion.operand);
  conversion.plan.left = operandFor(conversion.operand, constant);
  conversion.plan.ready = conversion.plan.left.integer != nullptr;
  return conversion.plan.ready && computedOnce(conversion, constant);
}

bool plan(zqrValue* value) {
  if (value == nullptr) return false;
  switch (classOf(*value)) {
    case NodeClass::comparison:
      return planComparison(*static_cast<zqrRelationalValue*>(value));
    case NodeClass::logical:
      return planLogic(*static_cast<zqrTruthValue*>(value));
    case NodeClass::integerArithmetic: {
      auto* integer = static_cast<zqrIntegerExprValue*>(value);
      const bool constant = planArithmetic(*integer, &zqrOperand::integer);
      if (integer->plan.ready)
        integer->evaluateDirectly =
            zqrIntegerEvaluationFor(integer->plan.kind, integer->plan.right.varies);
      return constant;
    }
    case NodeClass::floatArithmetic:
      return planArithmetic(*static_cast<zqrFloatExprValue*>(value), &zqrOperand::floating);
    case NodeClass::conversion:
      return planConversion(*static_cast<zqrCastIntToFloat*>(value));
    default:
      // Leaves: literals need no evaluation at all, attributes one per object.
      return value->isConstant();
  }
}

}  // namespace

const bool* zqrPlanEvaluation(zqrValue* root) {
  plan(root);
  if (root == nullptr) return nullptr;
  const NodeClass rootClass = classOf(*root);
  if (rootClass != NodeClass::logical && rootClass != NodeClass::comparison) return nullptr;
  return static_cast<const zqrTruthValue*>(root)->truthResult();
}

#include "qr/evaluationplan.h"

#include <array>
#include <cstddef>
#include <cstdint>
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
  patternLiteral,  // a text literal that is also a pattern
  logical,
  comparison,
};

struct KnownClass {
  const std::type_info* type = nullptr;
  NodeClass nodeClass = NodeClass::other;
};

const KnownClass knownClasses[] = {
    {&typeid(zqrFieldValue), NodeClass::field},
    {&typeid(zqrIntegerConstantValue), NodeClass::integerLiteral},
    {&typeid(zqrRelationalValue), NodeClass::comparison},
    {&typeid(zqrTruthValue), NodeClass::logical},
    {&typeid(zqrIntegerExprValue), NodeClass::integerArithmetic},
    {&typeid(zqrRegularExpressionOrStringLiteral), NodeClass::patternLiteral},
    {&typeid(zqrFloatConstantValue), NodeClass::floatLiteral},
    {&typeid(zqrCastIntToFloat), NodeClass::conversion},
    {&typeid(zqrFloatExprValue), NodeClass::floatArithmetic},
    {&typeid(zqrStringLiteralValue), NodeClass::textLiteral},
    {&typeid(zqrUserRelation), NodeClass::comparison},
};

// The known classes by the address of their type information, in a table
// of a few slots that answers in one comparison: a parse asks for the class
// of every node several times.  Two classes that hash alike keep the first
// in the table; the other is found by the walk below.
class KnownClassIndex {
 public:
  KnownClassIndex() {
    for (const KnownClass& known : knownClasses) {
      KnownClass& slot = slots_[slotOf(known.type)];
      if (slot.type == nullptr) slot = known;
    }
  }
  bool find(const std::type_info* type, NodeClass& nodeClass) const {
    const KnownClass& slot = slots_[slotOf(type)];
    if (slot.type != type) return false;
    nodeClass = slot.nodeClass;
    return true;
  }

 private:
  static constexpr int slotBits = 6;
  static size_t slotOf(const std::type_info* type) {
    // Fibonacci hashing: the top bits of the address times 2^64 / phi.
    return (reinterpret_cast<uintptr_t>(type) * 0x9E3779B97F4A7C15ULL) >> (64 - slotBits);
  }
  std::array<KnownClass, size_t{1} << slotBits> slots_{};
};

// The classes are defined (with their type information) in this library, so
// their nodes' type information is the very object typeid names here; the
// comparison by name is only for a node made elsewhere.
NodeClass classOf(const zqrValue& value) {
  static const KnownClassIndex index;
  const std::type_info& type = typeid(value);
  NodeClass found = NodeClass::other;
  if (index.find(&type, found)) return found;
  for (const KnownClass& known : knownClasses)
    if (&type == known.type) return known.nodeClass;
  for (const KnownClass& known : knownClasses)
    if (type == *known.type) return known.nodeClass;
  return NodeClass::other;
}

// Plans value (of class nodeClass) and everything below it; true when value
// is a constant whose result is now computed, so that its parent need not
// evaluate it again.  Each node's class is found once, by its parent.
bool plan(zqrValue* value, NodeClass nodeClass);

NodeClass classOrOther(const zqrValue* value) {
  return value != nullptr ? classOf(*value) : NodeClass::other;
}

// The evaluation a planned node chose for itself, or null.
zqrDirectEvaluation directEvaluationOf(zqrValue& value, NodeClass nodeClass) {
  switch (nodeClass) {
    case NodeClass::comparison:
      // User relations included: they evaluate as comparisons do, through
      // their operator (no direct evaluation).
      return static_cast<zqrRelationalValue&>(value).compareDirectly;
    case NodeClass::logical:
      return static_cast<zqrTruthValue&>(value).applyDirectly;
    case NodeClass::integerArithmetic:
      return static_cast<zqrIntegerExprValue&>(value).evaluateDirectly;
    default:
      return nullptr;
  }
}

// Where value keeps each form of its result, when it is a node that does.
zqrOperand operandFor(zqrValue* value, NodeClass nodeClass, bool constant) {
  zqrOperand operand;
  operand.value = value;
  if (value == nullptr) return operand;
  operand.varies = !constant;
  operand.direct = directEvaluationOf(*value, nodeClass);
  switch (nodeClass) {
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
    case NodeClass::patternLiteral:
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

zqrOperand plannedOperand(zqrValue* value) {
  const NodeClass nodeClass = classOrOther(value);
  return operandFor(value, nodeClass, plan(value, nodeClass));
}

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
zqrComparedAs comparedAs(const zqrValue* left, NodeClass nodeClass) {
  switch (nodeClass) {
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
    case NodeClass::patternLiteral:
      return zqrComparedAs::texts;
    default:
      return zqrComparedAs::asked;
  }
}

// Whether value's integer results carry the unsigned flag, in isUnsigned,
// when that is the same for every object; false when it may vary or is not
// known here (a node of another class, arithmetic through its operator).
// Operands are planned before their parents, so integer arithmetic below
// has settled its flag, or found it may vary, by the time this is asked.
bool settledUnsigned(const zqrValue* value, NodeClass nodeClass, bool& isUnsigned) {
  if (value == nullptr) return false;
  switch (nodeClass) {
    case NodeClass::field: {
      const auto* field = static_cast<const zqrFieldValue*>(value);
      isUnsigned = field->readsUnsigned();
      return field->isInteger();
    }
    case NodeClass::integerLiteral:
      isUnsigned = value->getInteger().isUnsigned;
      return true;
    case NodeClass::integerArithmetic: {
      const auto* expr = static_cast<const zqrIntegerExprValue*>(value);
      if (!expr->hasSettledUnsigned()) return false;
      isUnsigned = expr->integerResult()->isUnsigned;
      return true;
    }
    default:
      return false;
  }
}

// The flag of a planned integer arithmetic node from its operands', as
// zqrIntegerArithmetic computes it: a shift keeps its left operand's flag,
// everything else is unsigned when either operand is.
bool settledUnsignedOf(const zqrIntegerExprValue& expr, const NodeClass (&operandClasses)[2],
                       bool& isUnsigned) {
  bool left = false;
  bool right = false;
  switch (expr.plan.kind) {
    case zqrArithmetic::asked:
      return false;
    case zqrArithmetic::shiftLeft:
    case zqrArithmetic::shiftRight:
      if (!settledUnsigned(expr.node.left, operandClasses[0], left)) return false;
      isUnsigned = left;
      return true;
    default:
      if (!settledUnsigned(expr.node.left, operandClasses[0], left) ||
          !settledUnsigned(expr.node.right, operandClasses[1], right))
        return false;
      isUnsigned = left || right;
      return true;
  }
}

// Integers in the order the operands' settled flags give, when they have.
zqrComparedAs integerOrder(const zqrValue* left, NodeClass leftClass, const zqrValue* right,
                           NodeClass rightClass) {
  bool leftUnsigned = false;
  bool rightUnsigned = false;
  if (!settledUnsigned(left, leftClass, leftUnsigned) ||
      !settledUnsigned(right, rightClass, rightUnsigned))
    return zqrComparedAs::integers;
  return leftUnsigned || rightUnsigned ? zqrComparedAs::unsignedIntegers
                                       : zqrComparedAs::signedIntegers;
}

// Whether both operands keep the form a comparison of that kind reads.
bool keepsForm(zqrComparedAs as, const zqrOperand& left, const zqrOperand& right) {
  switch (as) {
    case zqrComparedAs::integers:
    case zqrComparedAs::signedIntegers:
    case zqrComparedAs::unsignedIntegers:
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

// The form of an operand that is an attribute; Form::none for any other.
zqrFieldValue::Form formOf(const zqrOperand& operand) {
  return operand.field != nullptr ? operand.field->getForm() : zqrFieldValue::Form::none;
}

// Whether a parent may call the operand's own evaluation without testing
// for an attribute or a constant first (zqrOperand::evaluateAs).
bool isVaryingNode(const zqrOperand& operand) {
  return operand.field == nullptr && operand.varies && operand.direct != nullptr;
}

bool isPatternMatch(const zqrOperator* op, bool& negated) {
  negated = op == &zqrRENotCompareOp::instance || op == &zqrRENotCompareNoCaseOp::instance;
  return negated || op == &zqrRECompareOp::instance || op == &zqrRECompareNoCaseOp::instance;
}

// A text attribute matched against a compiled pattern literal is matched by
// the node itself, the pattern's literal prefix tested first (a prefix that
// ignores case is left to the matcher, which tests it so); every other match
// goes through its operator.
void planMatch(zqrRelationalValue& comparison, bool negated) {
  const zqrOperand& text = comparison.comparisonPlan.left;
  const zqrValue* right = comparison.node.right;
  if (text.field == nullptr || text.text == nullptr || classOf(*right) != NodeClass::patternLiteral)
    return;
  const auto& literal = static_cast<const zqrRegularExpressionOrStringLiteral&>(*right);
  if (!literal.compiled) return;
  size_t length = 0;
  int foldsCase = 0;
  const char* prefix = zz_regprefix(&literal.regex, &length, &foldsCase);
  const bool testsPrefix = prefix != nullptr && length > 0 && foldsCase == 0;
  comparison.pattern = &literal.regex;
  comparison.patternPrefix = testsPrefix ? prefix : "";
  comparison.compareDirectly = zqrDirectMatchFor(negated, testsPrefix, text.field->getForm());
}

bool planComparison(zqrRelationalValue& comparison) {
  auto& settled = comparison.comparisonPlan;
  const NodeClass leftClass = classOrOther(comparison.node.left);
  settled.left = operandFor(comparison.node.left, leftClass, plan(comparison.node.left, leftClass));
  const NodeClass rightClass = classOrOther(comparison.node.right);
  settled.right =
      operandFor(comparison.node.right, rightClass, plan(comparison.node.right, rightClass));
  if (!settled.left.value || !settled.right.value) return false;
  zqrRelation relation = zqrRelation::equal;
  settled.kind = relationOf(comparison.node.op, relation)
                     ? comparedAs(comparison.node.left, leftClass)
                     : zqrComparedAs::asked;
  if (!keepsForm(settled.kind, settled.left, settled.right)) settled.kind = zqrComparedAs::asked;
  if (settled.kind == zqrComparedAs::integers)
    settled.kind = integerOrder(comparison.node.left, leftClass, comparison.node.right, rightClass);
  comparison.compareDirectly =
      zqrDirectComparisonFor(settled.kind, relation, settled.right.varies, formOf(settled.left),
                             isVaryingNode(settled.left));
  settled.ready = true;
  bool negated = false;
  if (isPatternMatch(comparison.node.op, negated)) planMatch(comparison, negated);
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
bool planArithmetic(ExprNode& expr, Form zqrOperand::*form, NodeClass (&operandClasses)[2]) {
  const NodeClass leftClass = operandClasses[0] = classOrOther(expr.node.left);
  const NodeClass rightClass = operandClasses[1] = classOrOther(expr.node.right);
  const bool leftConstant = plan(expr.node.left, leftClass);
  const bool rightConstant = plan(expr.node.right, rightClass);
  auto& settled = expr.plan;
  settled.left = operandFor(expr.node.left, leftClass, leftConstant);
  settled.right = operandFor(expr.node.right, rightClass, rightConstant);
  settled.kind = arithmeticOf(expr.node.op);
  settled.ready = settled.left.*form != nullptr && settled.right.*form != nullptr;
  return settled.ready && computedOnce(expr, leftConstant && rightConstant);
}

bool planConversion(zqrCastIntToFloat& conversion) {
  const NodeClass operandClass = classOrOther(conversion.operand);
  const bool constant = plan(conversion.operand, operandClass);
  conversion.plan.left = operandFor(conversion.operand, operandClass, constant);
  conversion.plan.ready = conversion.plan.left.integer != nullptr;
  return conversion.plan.ready && computedOnce(conversion, constant);
}

bool plan(zqrValue* value, NodeClass nodeClass) {
  if (value == nullptr) return false;
  switch (nodeClass) {
    case NodeClass::comparison:
      return planComparison(*static_cast<zqrRelationalValue*>(value));
    case NodeClass::logical:
      return planLogic(*static_cast<zqrTruthValue*>(value));
    case NodeClass::integerArithmetic: {
      auto* integer = static_cast<zqrIntegerExprValue*>(value);
      NodeClass operandClasses[2];
      const bool constant = planArithmetic(*integer, &zqrOperand::integer, operandClasses);
      if (integer->plan.ready) {
        bool isUnsigned = false;
        const bool flagSettled = settledUnsignedOf(*integer, operandClasses, isUnsigned);
        if (flagSettled) integer->settleUnsigned(isUnsigned);
        integer->evaluateDirectly = zqrIntegerEvaluationFor(
            integer->plan.kind, integer->plan.right.varies, flagSettled, formOf(integer->plan.left),
            formOf(integer->plan.right), isVaryingNode(integer->plan.left));
      }
      return constant;
    }
    case NodeClass::floatArithmetic: {
      NodeClass operandClasses[2];
      return planArithmetic(*static_cast<zqrFloatExprValue*>(value), &zqrOperand::floating,
                            operandClasses);
    }
    case NodeClass::conversion:
      return planConversion(*static_cast<zqrCastIntToFloat*>(value));
    default:
      // Leaves: literals need no evaluation at all, attributes one per object.
      return value->isConstant();
  }
}

}  // namespace

zqrRootPlan zqrPlanEvaluation(zqrValue* root) {
  zqrRootPlan settled;
  if (root == nullptr) return settled;
  const NodeClass rootClass = classOf(*root);
  plan(root, rootClass);
  if (rootClass != NodeClass::logical && rootClass != NodeClass::comparison) return settled;
  settled.truth = static_cast<const zqrTruthValue*>(root)->truthResult();
  settled.evaluate = directEvaluationOf(*root, rootClass);
  return settled;
}

#include "qr/frontend/treebuilder.h"

#include <algorithm>
#include <typeinfo>

#include "qr/fields/fieldvalue.h"
#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"
#include "qr/tree/truth.h"
#include "qr/userrelation.h"

namespace {

constexpr zqrBuiltValue nothing{nullptr, 0};
constexpr uint64_t signBit = uint64_t{1} << 63;

// Reports from a builder must not throw once a node holds the operands.
void report(const char* message) noexcept {
  try {
    reportQueryError(message);
  } catch (...) {
    zqrPendingException::keep();
  }
}

void reportIfInvalid() noexcept {
  if (!parseOk) report("error in expression");
}

// Runs build, which owns the operands until a node adopts them, and which
// throws only before that.
template <class Build>
zqrBuiltValue guarded(zqrBuiltValue left, zqrBuiltValue right, Build build) noexcept {
  try {
    return build();
  } catch (...) {
    zqrPendingException::keep();
    delete left.node;
    delete right.node;
    return nothing;
  }
}

template <class Build>
zqrBuiltValue guardedLeaf(Build build) noexcept {
  return guarded(nothing, nothing, build);
}

// A tree deeper than the limit is cut off here, before anything recurses
// over it; what is built above it sees a failed operand.
zqrBuiltValue bounded(zqrValue* node, int32_t depth) noexcept {
  if (depth <= zqrMaxTreeDepth) return {node, depth};
  delete node;
  parseOk = 0;
  report("expression nested too deeply");
  return nothing;
}

// How deep an operand reaches below its parent's slot: one more when the
// parent put a conversion around it.
int32_t depthIn(const zqrValue* slot, zqrBuiltValue operand) {
  return slot == operand.node ? operand.depth : operand.depth + 1;
}

zqrBuiltValue interior(zqrValue* built, const zqrNode& node, zqrBuiltValue left,
                       zqrBuiltValue right) noexcept {
  return bounded(built, 1 + std::max(depthIn(node.left, left), depthIn(node.right, right)));
}

zqrBuiltValue leaf(zqrValue* built) {
  parseResult = built;
  return {built, 1};
}

// The operator and operands of what the arithmetic factory built.  Its two
// classes are told apart by type identity: dynamic_cast, which walks the
// class hierarchy comparing names, cost as much as the rest of the node.
const zqrNode* arithmeticNodeOf(zqrValue* built) {
  const std::type_info& type = typeid(*built);
  if (type == typeid(zqrIntegerExprValue)) return &static_cast<zqrIntegerExprValue*>(built)->node;
  if (type == typeid(zqrFloatExprValue)) return &static_cast<zqrFloatExprValue*>(built)->node;
  return nullptr;
}

// The arithmetic factory leaves the operands with its caller when it builds
// nothing.
zqrBuiltValue arithmetic(zqrArithmeticOperator& op, zqrBuiltValue left, zqrBuiltValue right) {
  zqrValue* built = makeArithmeticExpr(&op, left.node, right.node);
  if (!built) {
    delete left.node;
    delete right.node;
    reportIfInvalid();
    return nothing;
  }
  reportIfInvalid();
  // Every node of the factory is an arithmetic node; should one not be, count
  // a conversion on both sides rather than fail.
  if (const zqrNode* node = arithmeticNodeOf(built)) return interior(built, *node, left, right);
  return bounded(built, 2 + std::max(left.depth, right.depth));
}

zqrBuiltValue comparison(zqrRelationalValue* built, zqrBuiltValue left, zqrBuiltValue right) {
  reportIfInvalid();
  return interior(built, built->node, left, right);
}

zqrRegularExpressionOrStringLiteral* asLiteral(zqrValue* value) {
  return dynamic_cast<zqrRegularExpressionOrStringLiteral*>(value);
}

// The operand whose pattern a match uses: the left one when it is a literal
// (with two literals the right one is the text), else the right one.
zqrRegularExpressionOrStringLiteral* patternOf(zqrBuiltValue left, zqrBuiltValue right) {
  if (auto* literal = asLiteral(left.node)) return literal;
  return asLiteral(right.node);
}

// A match with a pattern the matcher refused for its size would be false
// for every text: the user must hear of it, not get an empty answer.
void reportOversizedPattern(const zqrRegularExpressionOrStringLiteral* pattern) noexcept {
  if (pattern && pattern->isBeyondMatcherLimits())
    report("regular expression too large for the matcher");
}

// Recompiles a pattern literal ignoring case; false for any other value.  A
// pattern refused for its size still counts as the pattern, so that the
// refusal is what gets reported.
bool foldedCase(zqrValue* value) {
  auto* literal = asLiteral(value);
  if (literal == nullptr) return false;
  literal->compilePattern();
  if (!(literal->isRegularExpression() || literal->isBeyondMatcherLimits())) return false;
  literal->recompileIgnoringCase();
  reportOversizedPattern(literal);
  return true;
}

}  // namespace

namespace {
// A number of 2^63 or more; a character literal of a byte from 0x80 up holds
// a negative value with those bits, and stays signed.
bool beyondSignedRange(zqrIntegerToken literal) {
  return !literal.isCharacter && static_cast<uint64_t>(literal.value) >= signBit;
}
}  // namespace

zqrBuiltValue zqrBuildIntegerLiteral(zqrIntegerToken literal) noexcept {
  const bool isUnsigned = beyondSignedRange(literal);
  return guardedLeaf([&] {
    return leaf(new zqrIntegerConstantValue({literal.value, isUnsigned}));
  });
}

zqrBuiltValue zqrBuildNegatedIntegerLiteral(zqrIntegerToken literal) noexcept {
  // -2^63 itself is refused so that every accepted literal keeps its sign;
  // the node is built all the same.
  if (beyondSignedRange(literal)) report("value is below limit");
  const auto negated = static_cast<int64_t>(0 - static_cast<uint64_t>(literal.value));
  return guardedLeaf([&] { return leaf(new zqrIntegerConstantValue({negated, false})); });
}

zqrBuiltValue zqrBuildFloatLiteral(double literal) noexcept {
  return guardedLeaf([&] { return leaf(new zqrFloatConstantValue(literal)); });
}

zqrBuiltValue zqrBuildStringLiteral(const char* text) noexcept {
  return guardedLeaf([&] {
    return leaf(new zqrRegularExpressionOrStringLiteral(
        text, zqrRegularExpressionOrStringLiteral::Deferred{}));
  });
}

zqrBuiltValue zqrBuildField(const char* path) noexcept {
  return guardedLeaf([&] {
    const zqrBuiltValue built = leaf(new zqrFieldValue(path));
    reportIfInvalid();
    return built;
  });
}

zqrBuiltValue zqrBuildArithmetic(zqrArithmeticOperator& op, zqrBuiltValue left,
                                 zqrBuiltValue right) noexcept {
  return guarded(left, right, [&] { return arithmetic(op, left, right); });
}

zqrBuiltValue zqrBuildIntegerArithmetic(zqrArithmeticOperator& op, const char* message,
                                        zqrBuiltValue left, zqrBuiltValue right) noexcept {
  if (!left.node || !right.node || !left.node->isInteger() || !right.node->isInteger())
    report(message);
  return zqrBuildArithmetic(op, left, right);
}

zqrBuiltValue zqrBuildComparison(zqrRelationalOperator& op, zqrBuiltValue left,
                                 zqrBuiltValue right) noexcept {
  return guarded(left, right, [&] {
    return comparison(new zqrRelationalValue(&op, left.node, right.node, true), left, right);
  });
}

zqrBuiltValue zqrBuildMatch(zqrRelationalOperator& op, zqrBuiltValue left,
                            zqrBuiltValue right) noexcept {
  return guarded(left, right, [&] {
    zqrRegularExpressionOrStringLiteral* pattern = patternOf(left, right);
    if (pattern != nullptr) pattern->compilePattern();
    reportOversizedPattern(pattern);
    return comparison(new zqrRelationalValue(&op, left.node, right.node, true), left, right);
  });
}

zqrBuiltValue zqrBuildCaseFoldingComparison(zqrRelationalOperator& op, zqrBuiltValue left,
                                            zqrBuiltValue right) noexcept {
  return guarded(left, right, [&] {
    const bool leftFolded = foldedCase(left.node);
    const bool rightFolded = foldedCase(right.node);
    if (leftFolded != rightFolded) return zqrBuildComparison(op, left, right);
    // Neither side or both sides a pattern: there is nothing to match, or
    // no text to match it against.
    parseOk = 0;
    report("error in expression");
    delete right.node;
    return left;
  });
}

zqrBuiltValue zqrBuildUserRelation(zqrUserOperatorFunction function, zqrBuiltValue left,
                                   zqrBuiltValue right) noexcept {
  if (!left.node || !right.node) {
    // The missing operand's error has been reported already.
    delete left.node;
    delete right.node;
    return nothing;
  }
  return guarded(left, right, [&] {
    return comparison(new zqrUserRelation(function, left.node, right.node), left, right);
  });
}

zqrBuiltValue zqrBuildLogical(zqrLogicalOperator& op, zqrBuiltValue left,
                              zqrBuiltValue right) noexcept {
  return guarded(left, right, [&] {
    auto* built = new zqrTruthValue(&op, left.node, right.node);
    parseResult = built;
    return interior(built, built->node, left, right);
  });
}

zqrBuiltValue zqrBuildNot(zqrBuiltValue operand) noexcept {
  return zqrBuildLogical(zqrLogicalNotOp::instance, operand, nothing);
}

void zqrAcceptRoot(zqrBuiltValue condition) noexcept { parseAcceptedRoot = condition.node; }

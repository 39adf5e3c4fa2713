// Derives a batch program from an expression tree, once, after the parse.
// Nodes are recognised by their exact class: a class the batch form does not
// know (a user relation, a wide text, a node added later) is evaluated object
// by object for the selected objects, at the nearest truth value above it.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "qr/batch/arithmetic.h"
#include "qr/batch/leaves.h"
#include "qr/batch/program.h"
#include "qr/batch/truths.h"
#include "qr/fields/fieldvalue.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"
#include "qr/tree/truth.h"

namespace {

// A batch's columns cost about this many bytes per object and node.
constexpr size_t bytesPerEntry = 24;
// The columns of one program stay within this budget: a predicate of a
// thousand nodes still runs in batches of 512, and a program never needs
// more than a few megabytes per thread however long its text.
constexpr size_t columnBudget = size_t{12} << 20;
constexpr uint32_t largestBatch = 1024;
// Below this the per-batch work (one virtual call per node) stops paying for
// itself; larger trees go object by object through the tree.
constexpr uint32_t smallestBatch = 16;

template <class T>
bool is(const zqrValue& value) {
  return typeid(value) == typeid(T);
}

size_t countNodes(const zqrValue* value) {
  if (value == nullptr) return 0;
  if (const auto* truth = dynamic_cast<const zqrTruthValue*>(value))
    return 1 + countNodes(truth->node.left) + countNodes(truth->node.right);
  if (const auto* expr = dynamic_cast<const zqrArithmeticExpr*>(value))
    return 1 + countNodes(expr->node.left) + countNodes(expr->node.right);
  if (const auto* cast = dynamic_cast<const zqrCastIntToFloat*>(value))
    return 1 + countNodes(cast->operand);
  return 1;
}

// The largest power of two up to largestBatch whose columns fit the
// budget; 0 when not even smallestBatch does.
uint32_t capacityFor(size_t nodes) {
  uint32_t capacity = largestBatch;
  while (capacity >= smallestBatch && nodes * capacity * bytesPerEntry > columnBudget)
    capacity /= 2;
  return capacity >= smallestBatch ? capacity : 0;
}

bool relationOf(const zqrOperator* op, zqrBatchRelation& relation) {
  if (op == &zqrEqualOp::instance)
    relation = zqrBatchRelation::equal;
  else if (op == &zqrNotEqualOp::instance)
    relation = zqrBatchRelation::notEqual;
  else if (op == &zqrLessThanOp::instance)
    relation = zqrBatchRelation::less;
  else if (op == &zqrGreaterThanOp::instance)
    relation = zqrBatchRelation::greater;
  else if (op == &zqrLessThanEqualOp::instance)
    relation = zqrBatchRelation::lessEqual;
  else if (op == &zqrGreaterThanEqualOp::instance)
    relation = zqrBatchRelation::greaterEqual;
  else
    return false;
  return true;
}

bool isPatternMatch(const zqrOperator* op) {
  return op == &zqrRECompareOp::instance || op == &zqrRENotCompareOp::instance ||
         op == &zqrRECompareNoCaseOp::instance || op == &zqrRENotCompareNoCaseOp::instance;
}

// What every text that the pattern matches as a whole begins with, as the
// matcher itself tests it first; empty when nothing is certain, and for a
// prefix compared ignoring case, which the matcher is left to test.
std::string literalPrefix(const regex_t* pattern) {
  if (pattern == nullptr) return {};
  size_t length = 0;
  int foldsCase = 0;
  const char* prefix = zz_regprefix(pattern, &length, &foldsCase);
  if (prefix == nullptr || foldsCase != 0) return {};
  return std::string(prefix, length);
}

}  // namespace

class zqrBatchCompiler {
 public:
  explicit zqrBatchCompiler(zqrBatchProgram& program) : program_(program) {}

  // A node in a place where the tree reads a truth: always compiled.
  zqrBatchNode& truth(zqrValue& value) {
    if (zqrBatchNode* node = logical(value)) return *node;
    if (zqrBatchNode* node = comparison(value)) return *node;
    return objectAtATime(value);
  }

  zqrBatchNode& objectAtATime(zqrValue& value) {
    return add(std::make_unique<zqrBatchObjectAtATime>(value, capacity()));
  }

 private:
  uint32_t capacity() const { return program_.capacity_; }

  template <class Node>
  Node& add(std::unique_ptr<Node> node) {
    Node& added = *node;
    program_.nodes_.push_back(std::move(node));
    return added;
  }

  zqrBatchNode* logical(zqrValue& value) {
    if (!is<zqrTruthValue>(value)) return nullptr;
    auto& node = static_cast<zqrTruthValue&>(value).node;
    if (node.left == nullptr) return nullptr;
    zqrBatchLogic logic;
    if (node.op == &zqrLogicalAndOp::instance)
      logic = zqrBatchLogic::conjunction;
    else if (node.op == &zqrLogicalOrOp::instance)
      logic = zqrBatchLogic::disjunction;
    else if (node.op == &zqrLogicalNotOp::instance)
      logic = zqrBatchLogic::negation;
    else
      return nullptr;
    if (logic != zqrBatchLogic::negation && node.right == nullptr) return nullptr;
    zqrBatchNode& left = truth(*node.left);
    zqrBatchNode* right = logic == zqrBatchLogic::negation ? nullptr : &truth(*node.right);
    return &add(std::make_unique<zqrBatchLogical>(logic, left, right, capacity()));
  }

  zqrBatchNode* comparison(zqrValue& value) {
    if (!is<zqrRelationalValue>(value)) return nullptr;
    auto& node = static_cast<zqrRelationalValue&>(value).node;
    if (node.left == nullptr || node.right == nullptr) return nullptr;
    if (isPatternMatch(node.op)) return match(node);
    zqrBatchRelation relation;
    if (!relationOf(node.op, relation)) return nullptr;
    zqrBatchNode* left = operand(*node.left);
    zqrBatchNode* right = left != nullptr ? operand(*node.right) : nullptr;
    if (right == nullptr || left->kind != right->kind) return nullptr;
    return &add(std::make_unique<zqrBatchComparison>(relation, *left, *right, capacity()));
  }

  // An 8-bit text attribute against a pattern literal; any other match goes
  // through the tree.
  zqrBatchNode* match(zqrNode& node) {
    if (!is<zqrFieldValue>(*node.left) || !is<zqrRegularExpressionOrStringLiteral>(*node.right))
      return nullptr;
    zqrBatchNode* text = operand(*node.left);
    if (text == nullptr || text->kind != zqrBatchNode::Kind::text) return nullptr;
    const auto& literal = static_cast<const zqrRegularExpressionOrStringLiteral&>(*node.right);
    const bool negated =
        node.op == &zqrRENotCompareOp::instance || node.op == &zqrRENotCompareNoCaseOp::instance;
    const regex_t* pattern = literal.compiled ? &literal.regex : nullptr;
    return &add(std::make_unique<zqrBatchMatch>(*text, pattern, literalPrefix(pattern), negated,
                                                capacity()));
  }

  // A value the batch form computes, or null when the tree must.
  zqrBatchNode* operand(zqrValue& value) {
    if (is<zqrFieldValue>(value)) return field(static_cast<zqrFieldValue&>(value));
    if (is<zqrIntegerConstantValue>(value)) {
      auto& node = add(std::make_unique<zqrBatchConstant>(zqrBatchNode::Kind::integer, capacity()));
      const IntegerResult number = value.getInteger();
      node.fillInteger(number.number, number.isUnsigned);
      return &node;
    }
    if (is<zqrFloatConstantValue>(value)) {
      auto& node =
          add(std::make_unique<zqrBatchConstant>(zqrBatchNode::Kind::floating, capacity()));
      node.fillFloating(value.getFloat());
      return &node;
    }
    if (is<zqrStringLiteralValue>(value) || is<zqrRegularExpressionOrStringLiteral>(value)) {
      auto& node = add(std::make_unique<zqrBatchConstant>(zqrBatchNode::Kind::text, capacity()));
      node.fillText(value.getString());
      return &node;
    }
    if (is<zqrCastIntToFloat>(value)) {
      zqrValue* inner = static_cast<zqrCastIntToFloat&>(value).operand;
      zqrBatchNode* integer = inner != nullptr ? operand(*inner) : nullptr;
      if (integer == nullptr || integer->kind != zqrBatchNode::Kind::integer) return nullptr;
      return &add(std::make_unique<zqrBatchIntegerToFloat>(*integer, capacity()));
    }
    if (is<zqrIntegerExprValue>(value) || is<zqrFloatExprValue>(value)) return arithmetic(value);
    return nullptr;
  }

  zqrBatchNode* field(zqrFieldValue& value) {
    // One node per path: a predicate that names it several times reads it
    // once per batch.
    const std::string path = value.getPathText() != nullptr ? value.getPathText() : "";
    for (const Field& known : fields_)
      if (known.path == path && known.baseType == value.getBaseType() &&
          known.dataType == value.getDataType())
        return known.node;
    zqrBatchNode::Kind kind;
    switch (value.getDataType()) {
      case zqrString:
        kind = zqrBatchNode::Kind::text;
        break;
      case zqrSignedInteger:
      case zqrUnsignedInteger:
        kind = zqrBatchNode::Kind::integer;
        break;
      case zqrFloating:
        kind = zqrBatchNode::Kind::floating;
        break;
      default:
        return nullptr;  // 16- and 32-bit texts are converted by the tree
    }
    zqrBatchField* node = &add(std::make_unique<zqrBatchField>(kind, value.getResolver(),
                                                               value.getBaseType(), capacity()));
    fields_.push_back({path, value.getBaseType(), value.getDataType(), node});
    program_.fields_.push_back(node);
    return node;
  }

  zqrBatchNode* arithmetic(zqrValue& value) {
    const bool integer = is<zqrIntegerExprValue>(value);
    const zqrNode& node = dynamic_cast<zqrArithmeticExpr&>(value).node;
    if (node.left == nullptr || node.right == nullptr) return nullptr;
    const auto* op = static_cast<const zqrArithmeticOperator*>(node.op);
    const zqrBatchNode::Kind expected =
        integer ? zqrBatchNode::Kind::integer : zqrBatchNode::Kind::floating;
    zqrBatchNode* left = operand(*node.left);
    zqrBatchNode* right = left != nullptr ? operand(*node.right) : nullptr;
    if (right == nullptr || left->kind != expected || right->kind != expected) return nullptr;
    if (!integer)
      return &add(std::make_unique<zqrBatchFloatArithmetic>(*op, *left, *right, capacity()));
    zqrBatchOperation operation;
    if (!zqrBatchOperationOf(op, operation)) return nullptr;
    return &add(std::make_unique<zqrBatchIntegerArithmetic>(operation, *left, *right, capacity()));
  }

  struct Field {
    std::string path;
    ztiBaseType baseType;
    zqrDataType dataType;
    zqrBatchNode* node;
  };

  zqrBatchProgram& program_;
  std::vector<Field> fields_;
};

std::unique_ptr<zqrBatchProgram> zqrBatchProgram::compile(zqrValue& root) {
  std::unique_ptr<zqrBatchProgram> program(new zqrBatchProgram);
  program->capacity_ = capacityFor(countNodes(&root));
  zqrBatchCompiler compiler(*program);
  if (program->capacity_ == 0) {
    // Too large for columns: one node that asks the tree, in small batches.
    program->capacity_ = smallestBatch;
    program->root_ = &compiler.objectAtATime(root);
  } else {
    program->root_ = &compiler.truth(root);
  }
  return program;
}

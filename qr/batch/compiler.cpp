// Derives a batch program from an expression tree, once, after the parse.
// Nodes are recognised by their exact class: a class the batch form does not
// know (a user relation, a wide text, a node added later) is evaluated object
// by object for the selected objects, at the nearest truth value above it.
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include "qr/batch/arithmetic.h"
#include "qr/batch/leaves.h"
#include "qr/batch/linear.h"
#include "qr/batch/program.h"
#include "qr/batch/truths.h"
#include "qr/fields/fieldvalue.h"
#include "qr/limits.h"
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

// The largest power of two up to zqrLargestBatch whose columns fit the
// budget; 0 when not even smallestBatch does.
uint32_t capacityFor(size_t nodes) {
  uint32_t capacity = zqrLargestBatch;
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
      // A converted literal is a literal too: read once into a register, not
      // converted again for every object of every batch.
      if (inner != nullptr && is<zqrIntegerConstantValue>(*inner)) {
        auto& node =
            add(std::make_unique<zqrBatchConstant>(zqrBatchNode::Kind::floating, capacity()));
        node.fillFloating(zqrIntegerToFloat(inner->getInteger()));
        return &node;
      }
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
    if (zqrBatchNode* sum = linear(value)) return sum;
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

  // ---- sums ----------------------------------------------------------------

  struct Sum {
    std::vector<zqrBatchLinear::Term> terms;
    uint64_t constant = 0;
  };

  // A power of two, or its negation, as a shift: bits * value is then
  // (x << shift), negated or not, modulo 2^64.
  static bool asShift(IntegerResult value, unsigned& shift, bool& negated) {
    const auto bits = static_cast<uint64_t>(value.number);
    negated = !std::has_single_bit(bits);
    const uint64_t magnitude = negated ? 0 - bits : bits;
    if (!std::has_single_bit(magnitude)) return false;
    shift = static_cast<unsigned>(std::countr_zero(magnitude));
    return true;
  }

  // Whether value is an integer node that a sum folds: +, -, a product by a
  // power of two or a left shift by a literal.  factor: that literal side.
  static bool folds(zqrValue& value, const zqrNode*& node) {
    if (!is<zqrIntegerExprValue>(value)) return false;
    node = &static_cast<zqrIntegerExprValue&>(value).node;
    if (node->left == nullptr || node->right == nullptr) return false;
    zqrBatchOperation operation;
    if (!zqrBatchOperationOf(static_cast<const zqrArithmeticOperator*>(node->op), operation))
      return false;
    unsigned shift = 0;
    bool negated = false;
    switch (operation) {
      case zqrBatchOperation::add:
      case zqrBatchOperation::subtract:
        return true;
      case zqrBatchOperation::multiply:
        return (is<zqrIntegerConstantValue>(*node->right) &&
                asShift(node->right->getInteger(), shift, negated)) ||
               (is<zqrIntegerConstantValue>(*node->left) &&
                asShift(node->left->getInteger(), shift, negated));
      case zqrBatchOperation::shiftLeft:
        return is<zqrIntegerConstantValue>(*node->right);
      default:
        return false;
    }
  }

  // Adds value, negated or not and shifted left, to sum; isUnsigned: the
  // flag of value's integer, as the tree's operators carry it.  False when
  // a term is not cheap: a sum evaluates each term for every object.
  bool addTerms(zqrValue& value, bool negated, unsigned shift, Sum& sum, bool& isUnsigned) {
    if (is<zqrIntegerConstantValue>(value)) {
      const IntegerResult number = value.getInteger();
      const uint64_t bits = static_cast<uint64_t>(number.number) << shift;
      sum.constant += negated ? 0 - bits : bits;
      isUnsigned = number.isUnsigned;
      return true;
    }
    const zqrNode* node = nullptr;
    if (folds(value, node)) {
      zqrBatchOperation operation;
      zqrBatchOperationOf(static_cast<const zqrArithmeticOperator*>(node->op), operation);
      bool left = false;
      bool right = false;
      if (operation == zqrBatchOperation::add || operation == zqrBatchOperation::subtract) {
        const bool ok =
            addTerms(*node->left, negated, shift, sum, left) &&
            addTerms(*node->right, negated != (operation == zqrBatchOperation::subtract), shift,
                     sum, right);
        isUnsigned = left || right;
        return ok;
      }
      // The literal side of a product or the count of a shift.
      unsigned more = 0;
      bool flips = false;
      const bool literalOnLeft = operation == zqrBatchOperation::multiply &&
                                 !(is<zqrIntegerConstantValue>(*node->right) &&
                                   asShift(node->right->getInteger(), more, flips));
      zqrValue& literal = literalOnLeft ? *node->left : *node->right;
      zqrValue& other = literalOnLeft ? *node->right : *node->left;
      const IntegerResult factor = literal.getInteger();
      if (operation == zqrBatchOperation::shiftLeft)
        more = static_cast<unsigned>(static_cast<uint64_t>(factor.number) & 63U);
      else
        asShift(factor, more, flips);
      // Past 63 the term is 0, but still unknown where its operand is: it
      // is left as it is, a term of its own.
      if (shift + more < 64) {
        const bool ok = addTerms(other, negated != flips, shift + more, sum, left);
        // A shift carries its left operand's flag, a product either's.
        isUnsigned = left || (operation == zqrBatchOperation::multiply && factor.isUnsigned);
        return ok;
      }
    }
    zqrBatchNode* term = operand(value);
    if (term == nullptr || term->kind != zqrBatchNode::Kind::integer || !term->cheap) return false;
    sum.terms.push_back({term, shift, negated});
    isUnsigned = term->isUnsigned;
    return true;
  }

  // The sum that value is, when it folds and its terms are cheap; else null,
  // and the nodes of the operation are made one by one.
  zqrBatchNode* linear(zqrValue& value) {
    const zqrNode* node = nullptr;
    if (!folds(value, node)) return nullptr;
    Sum sum;
    bool isUnsigned = false;
    if (!addTerms(value, false, 0, sum, isUnsigned) || sum.terms.empty()) return nullptr;
    // Longer sums are summed four terms at a time.
    std::vector<zqrBatchLinear::Term>& terms = sum.terms;
    while (terms.size() > zqrBatchLinear::maxTerms) {
      zqrBatchLinear& part = add(std::make_unique<zqrBatchLinear>(
          terms.data(), zqrBatchLinear::maxTerms, 0, isUnsigned, capacity()));
      terms.erase(terms.begin() + 1, terms.begin() + zqrBatchLinear::maxTerms);
      terms.front() = {&part, 0, false};
    }
    return &add(std::make_unique<zqrBatchLinear>(terms.data(), static_cast<uint32_t>(terms.size()),
                                                 sum.constant, isUnsigned, capacity()));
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

// The truth values of a batch program: comparisons, pattern matches, and, or,
// not, and the object-at-a-time route for every node the batch form does
// not compute itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qr/batch/batchnode.h"
#include "qr/kernel.h"

class zqrValue;
class zqrBatchLinear;

enum class zqrBatchRelation : uint8_t { equal, notEqual, less, greater, lessEqual, greaterEqual };

// Calls visit(T{}, order) with the integer type T that a relation between
// integers compares in and its order: equality looks at the bits alone, so
// it may compare them unsigned; the orders are unsigned when either side
// carries the flag, signed otherwise.
template <class Visit>
void zqrWithIntegerOrder(zqrBatchRelation relation, bool asUnsigned, Visit visit) {
  if (asUnsigned || relation == zqrBatchRelation::equal || relation == zqrBatchRelation::notEqual) {
    switch (relation) {
      case zqrBatchRelation::equal:
        return visit(uint64_t{}, std::equal_to<>{});
      case zqrBatchRelation::notEqual:
        return visit(uint64_t{}, std::not_equal_to<>{});
      case zqrBatchRelation::less:
        return visit(uint64_t{}, std::less<>{});
      case zqrBatchRelation::greater:
        return visit(uint64_t{}, std::greater<>{});
      case zqrBatchRelation::lessEqual:
        return visit(uint64_t{}, std::less_equal<>{});
      case zqrBatchRelation::greaterEqual:
        return visit(uint64_t{}, std::greater_equal<>{});
    }
  }
  switch (relation) {
    case zqrBatchRelation::less:
      return visit(int64_t{}, std::less<>{});
    case zqrBatchRelation::greater:
      return visit(int64_t{}, std::greater<>{});
    case zqrBatchRelation::lessEqual:
      return visit(int64_t{}, std::less_equal<>{});
    default:
      return visit(int64_t{}, std::greater_equal<>{});
  }
}

// Both operands of one kind (integers, floating or texts); left, then right
// only where left is known, as in the tree.  Integers are equal by their
// bits and ordered as unsigned numbers when either side carries the flag;
// floating numbers compare as IEEE says; texts are equal by their bytes and
// ordered by the locale's collation.
class zqrBatchComparison final : public zqrBatchNode {
 public:
  zqrBatchComparison(zqrBatchRelation relation, zqrBatchNode& left, zqrBatchNode& right,
                     uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  template <bool rightIsConstant, class Test>
  void compareNumbers(const zqrSelection& selection, Test test);
  template <class T, class Order>
  void compareColumns(const zqrSelection& selection, const T* l, const T* r, Order order);
  void compareIntegers(const zqrSelection& selection);
  void compareFloats(const zqrSelection& selection);
  void compareTexts(const zqrSelection& selection);
  void compareSum(const zqrBatch& batch, const zqrSelection& selection);

  zqrBatchRelation relation_;
  zqrBatchNode& left_;
  zqrBatchNode& right_;
  // left_ when it is a sum and right_ a literal: the sums are compared as
  // they are made, never written to a column.
  zqrBatchLinear* sum_ = nullptr;
  zqrColumn<uint32_t> leftKnown_;
};

// An 8-bit text attribute matched against a pattern literal as a whole
// text.  The pattern's literal prefix, when it has one, is tested first over
// the batch; the matcher runs only for the texts that begin with it.
class zqrBatchMatch final : public zqrBatchNode {
 public:
  // pattern null: a literal that did not compile, which matches nothing.
  // prefix: what every matching text begins with ("" for no test).
  zqrBatchMatch(zqrBatchNode& text, const regex_t* pattern, std::string prefix, bool negated,
                uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  zqrBatchNode& text_;
  const regex_t* pattern_;
  std::string prefix_;
  bool negated_;
};

enum class zqrBatchLogic : uint8_t { conjunction, disjunction, negation };

// And, or and not in three-valued logic.  The right operand of and and or is
// evaluated only for the objects that the left one did not decide.
class zqrBatchLogical final : public zqrBatchNode {
 public:
  // right is null for negation.
  zqrBatchLogical(zqrBatchLogic logic, zqrBatchNode& left, zqrBatchNode* right, uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  template <uint8_t decides>
  void decidedBy(const zqrBatch& batch, const zqrSelection& selection);
  void negate(const zqrSelection& selection);

  zqrBatchLogic logic_;
  zqrBatchNode& left_;
  zqrBatchNode* right_;
  zqrColumn<uint32_t> undecided_;
};

// A node of the tree evaluated object by object for the selected objects:
// user relations, wide texts, and whatever else the batch form leaves to the
// tree.  Its truth is read only where its evaluation succeeded, as the query
// reads the root's.
class zqrBatchObjectAtATime final : public zqrBatchNode {
 public:
  zqrBatchObjectAtATime(zqrValue& node, uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

 private:
  zqrValue& node_;
};

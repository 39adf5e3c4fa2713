// A sum of integer terms, each a cheap node's column shifted left and maybe
// negated, plus a constant: what a chain of +, - and products by powers of
// two (or left shifts by a literal) over attributes and literals computes.
// One loop reads the terms' columns and adds them up in registers, where a
// node per operation would write a column and read it back for each.
#pragma once

#include <array>
#include <cstdint>

#include "qr/batch/batchnode.h"
#include "qr/batch/truths.h"

class zqrBatchLinear final : public zqrBatchNode {
 public:
  // Terms beyond this go into a sum of their own, which is then one term.
  static constexpr uint32_t maxTerms = 4;

  struct Term {
    zqrBatchNode* node;
    unsigned shift;  // below 64
    bool negated;
  };

  // The sum's unsigned flag is that of the tree node it stands for.
  zqrBatchLinear(const Term* terms, uint32_t count, uint64_t constant, bool isUnsignedSum,
                 uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;

  // The terms evaluated and the known entries of the sum set (allKnown, or
  // known at the selected positions), without the sum itself.
  void evaluateKnown(const zqrBatch& batch, const zqrSelection& selection);
  // holds[p] = the sum at p in relation to bound, at the selected positions,
  // the sum never written: as unsigned numbers or as signed ones.  After
  // evaluateKnown; holds is not masked with the known entries.
  void compare(const zqrSelection& selection, zqrBatchRelation relation, bool asUnsigned,
               uint64_t bound, uint8_t* holds) const;

 private:
  template <uint32_t N, class Each>
  void forEachSum(const zqrSelection& selection, Each each) const;
  template <class Each>
  void forEachSum(const zqrSelection& selection, Each each) const;

  std::array<Term, maxTerms> terms_{};
  uint32_t count_;
  uint64_t constant_;
};

// A node of a batch program: the value of one node of the expression tree for
// the selected objects of a batch, as a column with a mask of the objects
// whose value is known.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "qr/batch/columns.h"
#include "qr/batch/selection.h"
#include "qr/limits.h"

// A mask of ones as long as the longest batch.
extern const std::array<uint8_t, zqrLargestBatch> zqrAllKnown;

class zqrBatchNode {
 public:
  enum class Kind : uint8_t { truth, integer, floating, text };

  // Columns for capacity objects, allocated here once (from the memory the
  // thread kept of its last program, qr/batch/columns.h) and reused by every
  // batch.  They start zeroed, so that a column entry of an object that was
  // never selected is still a defined number.
  zqrBatchNode(Kind kind, uint32_t capacity);
  virtual ~zqrBatchNode() = default;
  zqrBatchNode(const zqrBatchNode&) = delete;
  zqrBatchNode& operator=(const zqrBatchNode&) = delete;

  // Computes known[p] and the value column at the selected positions p, and
  // nowhere else: a node is evaluated for exactly the objects that the
  // tree's evaluation evaluates its node for.
  virtual void evaluate(const zqrBatch& batch, const zqrSelection& selection) = 0;

  const Kind kind;
  // Evaluating it for more objects than asked changes nothing but the time,
  // and in a stretch that time is small: no user operator, no diagnostic, no
  // resolve per object.  A parent may then evaluate it for a whole selection
  // rather than cut out the objects that need it.
  bool cheap = false;
  // Of an integer column: whether its values carry the unsigned flag of the
  // tree's integer results.  The flag depends on the node's types alone.
  bool isUnsigned = false;
  // A literal: the same known value at every position from the start, so a
  // parent may read it once instead of a column per object.
  bool isConstant = false;
  // The node's own mask, which its evaluate writes.  Parents read
  // knownEntries instead: this mask, or, while allKnown holds, a mask of
  // ones shared by every node, so that where no value is missing neither
  // the node nor its parents touch a byte per object for it.
  zqrColumn<uint8_t> known;
  const uint8_t* knownEntries = nullptr;
  // Every object of the selection it was last evaluated for is known (as a
  // literal always is).  A node that never sets it keeps knownEntries at its
  // own mask.
  bool allKnown = false;
  void markAllKnown(bool all) {
    allKnown = all;
    knownEntries = all ? zqrAllKnown.data() : known.get();
  }
  zqrColumn<uint8_t> truths;    // truth
  zqrColumn<int64_t> integers;  // integer: the node's own column
  zqrColumn<double> floats;     // floating: the node's own column
  // Where the parents read the numbers: the node's own column, or, for an
  // attribute read in place, the store's cells themselves (nothing copied).
  const int64_t* integerValues = nullptr;
  const double* floatValues = nullptr;
  zqrColumn<const char*> texts;  // text: NUL-terminated UTF-8, never null when known
};

// Evaluates the right operand of a comparison or arithmetic node where its
// left one is known (positions: room for them).  Where the left one is known
// everywhere that is the whole selection; a cheap one in a stretch takes the
// whole selection too, without cutting out the positions first: the left
// operand is nearly always known.
inline void evaluateWhereKnown(const zqrBatch& batch, zqrBatchNode& operand,
                               const zqrSelection& selection, const zqrBatchNode& left,
                               uint32_t* positions) {
  if (left.allKnown || (batch.stretch && operand.cheap)) return operand.evaluate(batch, selection);
  const zqrSelection known = selectWhere(selection, left.knownEntries, positions);
  if (known.count > 0) operand.evaluate(batch, known);
}

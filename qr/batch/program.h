// The batch form of a parsed predicate: a program of batch nodes derived once
// from the expression tree after the parse, which qualifies a batch of objects
// at a time with exactly the answers of the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qr/batch/batchnode.h"

class zqrValue;
class zqrBatchField;

class zqrBatchProgram {
 public:
  // The program for root, whose nodes it uses (for the object-at-a-time
  // route and the patterns) but does not own.  Never refuses a tree: what
  // the batch form does not compute itself it asks the tree for.
  static std::unique_ptr<zqrBatchProgram> compile(zqrValue& root);

  // Writes the positions of the qualifying objects among objects[0 .. count-1]
  // to qualifying, ascending (unless it is null), and returns how many; failures grows by the
  // objects whose evaluation failed.  Any count; it is worked through in
  // batches of capacity() objects.
  // stretch: the objects are a stretch of the store (zqrBatch);
  // handlesMade false: of a stretch, only objects[0] is made yet, and the
  // others are made where a node reads objects one by one.
  size_t qualify(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying, size_t& failures,
                 bool stretch = false, bool handlesMade = true);

  uint32_t capacity() const { return capacity_; }
  size_t nodeCount() const { return nodes_.size(); }

 private:
  friend class zqrBatchCompiler;
  zqrBatchProgram() = default;

  uint32_t capacity_ = 0;
  std::vector<std::unique_ptr<zqrBatchNode>> nodes_;
  // The attributes, whose columns may point into a chunk of the batch before.
  std::vector<zqrBatchField*> fields_;
  zqrBatchNode* root_ = nullptr;
  uint64_t serial_ = 0;
};

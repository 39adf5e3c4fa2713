// The leaves of a batch program: constants, and the attributes read through
// the kernel a batch at a time.
#pragma once

#include <memory>

#include "qr/batch/batchnode.h"
#include "qr/kernel.h"

class ztiQuery;

// A literal: its column holds the value at every position from the start,
// so evaluating it does nothing.
class zqrBatchConstant final : public zqrBatchNode {
 public:
  zqrBatchConstant(Kind kind, uint32_t capacity);
  void fillInteger(int64_t value, bool isUnsignedValue);
  void fillFloating(double value);
  void fillText(const char* value);  // kept, not copied: the tree owns it
  void evaluate(const zqrBatch&, const zqrSelection&) override {}

 private:
  uint32_t capacity_;
};

// An attribute of a number type or an 8-bit text.  An attribute without a
// value reads as the empty text, and a number without one is unknown, as in
// the tree.  One node serves every place of the predicate that names the
// same path, and a stretch's values are read once per batch for all of
// them.
class zqrBatchField final : public zqrBatchNode {
 public:
  // resolver may be null (a path that did not resolve): never known.
  zqrBatchField(Kind kind, const ztiQuery* resolver, ztiBaseType baseType, uint32_t capacity);
  void evaluate(const zqrBatch& batch, const zqrSelection& selection) override;
  // Points the parents at the node's own columns again.
  void ownColumns() {
    integerValues = integers.get();
    floatValues = floats.get();
    markAllKnown(false);
  }

 private:
  template <class Stored>
  void loadIntegers(const zqrSelection& selection);
  template <class Stored>
  void loadFloats(const zqrSelection& selection);
  void loadTexts(const zqrSelection& selection);
  // The selected values straight from the store's column; false when the
  // store keeps these objects' values elsewhere.
  bool loadInPlace(const zqrBatch& batch, const zqrSelection& selection);
  void loadRun(const ztiColumnRun& run, const zqrSelection& selection);
  template <class Stored, class Value>
  void loadFromRun(const ztiColumnRun& run, const zqrSelection& selection, Value* out);
  void loadTextsFromRun(const ztiColumnRun& run, const zqrSelection& selection);
  // Scattered objects of a number path inside the object: the store copies
  // their cells straight into the node's column (one pass, no address per
  // object), widened here where a cell is narrower; false for other paths.
  bool gatherNumbers(const zqrBatch& batch, const zqrSelection& selection);
  template <class Stored, class Value>
  bool gatherInto(Value* column, const zqrBatch& batch, const zqrSelection& selection);
  void resolveEach(const zqrBatch& batch, const zqrSelection& selection);

  const ztiQuery* resolver_;
  ztiBaseType baseType_;
  uint64_t wholeBatch_ = 0;  // serial of the batch read for all its objects
  zqrColumn<const void*> values_;
  zqrColumn<uint8_t> states_;
};

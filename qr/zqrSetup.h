// The plug-in frame: the plug-in the kernel installs, the object qualifiers it
// hands out, and the parsed predicate behind each of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/export.h"
#include "qr/kernel.h"
#include "qr/useroperators.h"

class zqrValue;
class zqrBatchProgram;
struct zqrNodeBlock;

// A parsed predicate: the tree's root and the lookup key built from it.
class zqrQueryForQR {
 public:
  ZQR_EXPORT zqrQueryForQR() = default;
  ZQR_EXPORT ~zqrQueryForQR();
  zqrQueryForQR(const zqrQueryForQR&) = delete;
  zqrQueryForQR& operator=(const zqrQueryForQR&) = delete;

  // Parses text over the class typeNumber with the user operators of
  // operators (null: none); 1 when a tree was built.  Refused (0, with an
  // error signalled) between a teardown of the library's kernel component and
  // the next zqrProcessInit, when there is no parser lock.
  ZQR_EXPORT int setup(const char* text, unsigned int typeNumber,
                       const zqrUserOperatorSet* operators);
  // Whether object qualifies; status (if given) 1 when evaluated, 0 when not
  // (also without a tree).
  ZQR_EXPORT bool evaluate(zpiHandle<zzObj>& object, int* status);
  // evaluate for count objects at once, with its answers: writes the positions
  // (0 .. count-1) of the qualifying objects to qualifying, ascending, and
  // returns how many; failures grows by those whose status would be 0.
  // qualifying null: only how many.
  ZQR_EXPORT size_t evaluateBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                  size_t& failures);
  // evaluateBatch for a stretch of the store (zzVirtualObjectQualifier::qualifyStretch).
  ZQR_EXPORT size_t evaluateStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                                    size_t& failures);
  // evaluateStretch before the handles are made: room[0] is the first
  // object, and the others are made only if the batch program reads objects
  // one by one (zzVirtualObjectQualifier::qualifyStretchFrom).
  size_t evaluateStretchFrom(zpiHandle<zzObj>* room, size_t count, uint32_t* qualifying,
                             size_t& failures);
  // Builds the lookup key, replacing (and releasing) one built before; true
  // when an index of the kernel can serve it.  Without a tree: false, no key.
  ZQR_EXPORT bool buildLookupKey(zpiHandle<zzObj> handle, uint32_t typeNumber);
  ZQR_EXPORT zzLookupKey* getLookupKey() const { return lookupKey; }
  // Whether the tree's answers and effects are the same in any order of
  // objects (qr/orderindependence.h); false without a tree.
  ZQR_EXPORT bool answersInAnyOrder() const;
  // Prints the tree to standard output (diagnostics), or "(no tree)".
  ZQR_EXPORT void dump() const;

 private:
  void releaseTree();
  void releaseKey();

  zqrValue* root = nullptr;
  const bool* rootTruth = nullptr;  // where the planned root keeps its truth
  // The memory of root's nodes (qr/nodearena.h), freed after them.
  zqrNodeBlock* nodeBlocks = nullptr;
  // The planned root's own evaluation: qualifies calls it straight, without
  // the root's virtual evaluate.
  int (*rootEvaluation)(zqrValue& root, zpiHandle<zzObj>& object) = nullptr;
  void makeBatchProgram();

  // Derived from root on the first batch, not in the setup: a query that
  // never sees a batch (an embedding that calls evaluate per object) should
  // not pay for one.  Null when there is no tree, before the first batch, or
  // when memory for it ran out (batches then go object by object).
  zqrBatchProgram* batch = nullptr;
  bool batchTried = false;  // whether the program was made, or tried once
  zzLookupKey* lookupKey = nullptr;
};

class zqrObjectQualifier final : public zzVirtualObjectQualifier {
 public:
  // Without a predicate text; preparing it reports the missing text.
  explicit zqrObjectQualifier(uint32_t typeNumber);
  // Keeps the caller's pointer, which must outlive the qualifier.
  zqrObjectQualifier(uint32_t typeNumber, const char* predicate);
  // Keeps the caller's pointer and parses a UTF-8 copy of the text.
  zqrObjectQualifier(uint32_t typeNumber, const char16_t* widePredicate);
  ~zqrObjectQualifier() override = default;

  uint32_t getTypeNumber() const override { return typeNumber; }
  void* unsupportedNull() override;
  const char* getPredicate() const override { return predicate; }
  const char16_t* getWidePredicate() const override { return widePredicate; }
  void prepare() override;
  bool isPrepared() const override { return prepared; }
  bool qualifies(zpiHandle<zzObj>& object, void* reserved1, void* reserved2, int* status) override;
  bool qualifies(zpiHandle<zzObj>& object, void* reserved, int* status) override;
  size_t qualifyBatch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                      size_t& failures) override;
  size_t qualifyStretch(zpiHandle<zzObj>* objects, size_t count, uint32_t* qualifying,
                        size_t& failures) override;
  size_t qualifyStretchFrom(zpiHandle<zzObj>* room, size_t count, uint32_t* qualifying,
                            size_t& failures) override;
  bool buildLookupKey(zpiHandle<zzObj> handle) override;
  zzLookupKey* getLookupKey() const override { return query.getLookupKey(); }
  bool answersInAnyOrder() const override { return prepared && query.answersInAnyOrder(); }
  zzVirtualObjectQualifier* unsupportedSelf() override;

 private:
  uint32_t typeNumber;
  const char* predicate;
  const char16_t* widePredicate;
  zzUtf8String utf8Copy;
  zqrQueryForQR query;
  bool prepared = false;
};

class zqrPlugin final : public zpiQueryPlugin {
 public:
  zqrPlugin();  // installs itself and logs
  zzVirtualObjectQualifier* createObjectQualifier() override;
  zzVirtualObjectQualifier* createObjectQualifier(uint32_t typeNumber,
                                                  const char16_t* predicate) override;
  zzVirtualObjectQualifier* createObjectQualifier(uint32_t typeNumber,
                                                  const char* predicate) override;
  ~zqrPlugin() override = default;
  virtual zzVirtualObjectQualifier* createObjectQualifier(uint32_t typeNumber);
};

extern "C" {
ZQR_EXPORT zpiQueryPlugin* createPlugin();
ZQR_EXPORT const char* extensionPointName();
}
// Once per registration of the library's kernel component: makes
// parserMutex and registers zqrProcessTeardown.
ZQR_EXPORT void zqrProcessInit();
// Destroys parserMutex; the kernel calls it when it tears its components down,
// which it must not do while a parse runs.
void zqrProcessTeardown();

// The parser's lock, made by zqrProcessInit; null before it and after a teardown.
extern zosMutex* parserMutex;

// Application-defined relational operators: the registry and the tree nodes
// through which they take part in predicates.
#pragma once

#include <cstdint>

#include "qr/export.h"
#include "qr/kernel.h"
#include "qr/limits.h"

// left and right point at the operands' values; the types are their zqrDataType codes.
using zqrUserOperatorFunction = bool (*)(const void* left, const void* right, int32_t leftType,
                                         int32_t rightType);

class ZQR_EXPORT zqrUserOperator {
 public:
  zqrUserOperator() = default;
  zqrUserOperator(const zqrUserOperator& other);
  zqrUserOperator& operator=(const zqrUserOperator& other);
  ~zqrUserOperator();

  const char* getToken() const { return token; }
  zqrUserOperatorFunction getFunction() const { return function; }
  // 1 when the token was copied, 0 when the copy failed (the function is set either way).
  int set(const char* newToken, zqrUserOperatorFunction newFunction);

 private:
  char* token = nullptr;
  zqrUserOperatorFunction function = nullptr;
};

// The kernel's arrays hold 16-byte elements.
static_assert(sizeof(zqrUserOperator) == 16);

class ZQR_EXPORT zqrUserOperatorSet {
 public:
  static constexpr uint32_t maxOperators = zqrMaxUserOperators;

  zqrUserOperatorSet() = default;
  zqrUserOperatorSet(const zqrUserOperatorSet& other) = default;
  zqrUserOperatorSet& operator=(const zqrUserOperatorSet& other);
  ~zqrUserOperatorSet() = default;

  void clear();
  // 1 on success, 0 when refused (null or empty token, a full set) or failed.
  int registerOperator(const char* newToken, zqrUserOperatorFunction newFunction);
  // The first registered operator whose token stands at text followed by a
  // blank (space, tab, line feed), or null (also for null text).
  const zqrUserOperator* matchUserOperator(const char* text) const;
  uint32_t size() const { return operatorArray.size(); }

 private:
  zzVArray<zqrUserOperator> operatorArray;
};

// The process-wide set, made at load and never released.  The library never
// reads it; pass it to zqrQueryForQR::setup to use it.
ZQR_EXPORT extern zqrUserOperatorSet* zzUserDefinedOperators;

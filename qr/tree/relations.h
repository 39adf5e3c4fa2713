// The six orderings and equalities, and how integers, doubles and texts
// decide them.  Every class that compares itself, and the comparison nodes
// that compare their operands directly, decide through these, so that a
// direct comparison answers exactly as the operator would.
#pragma once

#include <cstring>

#include "qr/tree/value.h"

enum class zqrRelation : uint8_t { equal, notEqual, less, greater, lessEqual, greaterEqual };

template <class T>
inline bool zqrHolds(zqrRelation relation, T a, T b) {
  switch (relation) {
    case zqrRelation::equal:
      return a == b;
    case zqrRelation::notEqual:
      return a != b;
    case zqrRelation::less:
      return a < b;
    case zqrRelation::greater:
      return a > b;
    case zqrRelation::lessEqual:
      return a <= b;
    case zqrRelation::greaterEqual:
      return a >= b;
  }
  return false;
}

inline bool zqrIsEquality(zqrRelation relation) {
  return relation == zqrRelation::equal || relation == zqrRelation::notEqual;
}

// -1, 0 or 1 as a orders before, with or after b: as unsigned numbers when
// either carries the flag, as signed ones otherwise.
inline int zqrCompareIntegers(IntegerResult a, IntegerResult b) {
  if (a.isUnsigned || b.isUnsigned) {
    const auto ua = static_cast<uint64_t>(a.number);
    const auto ub = static_cast<uint64_t>(b.number);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
  }
  return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
}

// The bits decide equality; the order is unsigned when either side is.
inline bool zqrHoldsForIntegers(zqrRelation relation, IntegerResult a, IntegerResult b) {
  if (zqrIsEquality(relation)) return zqrHolds(relation, a.number, b.number);
  return zqrHolds(relation, zqrCompareIntegers(a, b), 0);
}

// Equality is byte equality, order the locale's collation.  A missing text
// on the other side equals nothing and orders with nothing.
inline bool zqrHoldsForTexts(zqrRelation relation, const char* s, const char* o) {
  if (o == nullptr) return relation == zqrRelation::notEqual;
  if (zqrIsEquality(relation)) {
    // Most texts compared with a constant differ from it in the first byte:
    // that settles equality without the call.
    if (*s != *o) return relation == zqrRelation::notEqual;
    return zqrHolds(relation, std::strcmp(s, o), 0);
  }
  return zqrHolds(relation, std::strcoll(s, o), 0);
}

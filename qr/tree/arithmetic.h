// Integer arithmetic of the built-in operators, inline so that a node that
// knows its operator at build time computes without calling through it.
// Results wrap modulo 2^64: the arithmetic is done on the unsigned bits, so
// no signed overflow can occur.
#pragma once

#include <cstdint>
#include <limits>

#include "qr/tree/value.h"

// The built-in arithmetic a node applies itself; asked: through its operator.
enum class zqrArithmetic : uint8_t {
  asked,
  add,
  subtract,
  multiply,
  divide,
  remainder,
  shiftLeft,
  shiftRight
};

namespace zqrIntegerArithmetic {

inline uint64_t bits(IntegerResult value) { return static_cast<uint64_t>(value.number); }

inline IntegerResult result(uint64_t value, bool isUnsigned) {
  return {static_cast<int64_t>(value), isUnsigned};
}

inline bool eitherUnsigned(IntegerResult left, IntegerResult right) {
  return left.isUnsigned || right.isUnsigned;
}

inline IntegerResult add(IntegerResult left, IntegerResult right) {
  return result(bits(left) + bits(right), eitherUnsigned(left, right));
}

inline IntegerResult subtract(IntegerResult left, IntegerResult right) {
  return result(bits(left) - bits(right), eitherUnsigned(left, right));
}

inline IntegerResult multiply(IntegerResult left, IntegerResult right) {
  return result(bits(left) * bits(right), eitherUnsigned(left, right));
}

// Division and remainder are undefined for a zero divisor and, signed, for
// the one quotient that does not fit: -2^63 / -1.
inline bool divisionDefined(IntegerResult left, IntegerResult right) {
  if (right.number == 0) return false;
  if (eitherUnsigned(left, right)) return true;
  return !(left.number == std::numeric_limits<int64_t>::min() && right.number == -1);
}

// Only where divisionDefined holds.
inline IntegerResult divide(IntegerResult left, IntegerResult right) {
  if (eitherUnsigned(left, right)) return result(bits(left) / bits(right), true);
  return {left.number / right.number, false};
}

inline IntegerResult remainder(IntegerResult left, IntegerResult right) {
  if (eitherUnsigned(left, right)) return result(bits(left) % bits(right), true);
  return {left.number % right.number, false};
}

inline unsigned shiftCount(IntegerResult right) { return static_cast<unsigned>(bits(right) & 63U); }

inline IntegerResult shiftLeft(IntegerResult left, IntegerResult right) {
  return result(bits(left) << shiftCount(right), left.isUnsigned);
}

inline IntegerResult shiftRight(IntegerResult left, IntegerResult right) {
  const unsigned count = shiftCount(right);
  if (left.isUnsigned) return result(bits(left) >> count, true);
  // Arithmetic shift, written so that it does not depend on how the compiler
  // shifts negative numbers: complement, shift in zeros, complement back.
  const uint64_t value = bits(left);
  const uint64_t shifted = left.number < 0 ? ~(~value >> count) : value >> count;
  return result(shifted, false);
}

}  // namespace zqrIntegerArithmetic

// The operator classes of expression trees.  The 20 built-in operators are
// stateless single instances (`instance`), shared by every tree and thread and
// never destroyed.
#pragma once

#include "qr/tree/value.h"

// Root of the operator classes. The queries below have negative defaults, so a derived operator
// overrides only those that hold for it, and a new one that overrides none is treated as neither
// an and nor indexable.
class zqrOperator {
 public:
  virtual bool isAnd() const { return false; }
  // True for equality, the four orderings and zqrRECompareOp; inequality and the other three
  // pattern operators keep false.
  virtual bool isIndexable() const { return false; }
  // An indexable operator need not have a relation code: zqrRECompareOp is indexable yet returns
  // zzNoRelatOp, so code that relies on the code must handle that value.
  virtual zzRelatOp getRelatOp() const { return zzNoRelatOp; }
  // True only for zqrRECompareOp among the built-in operators. The no-case and negated forms also
  // match patterns but answer false, so this does not identify every pattern operator.
  virtual bool isRegularExpressionMatch() const { return false; }
  // The built-in operators return string literals, which the caller must not free.
  virtual const char* getName() const = 0;

 protected:
  // Built-in operators are never destroyed; a user relation destroys its own
  // operator under its own class.
  ~zqrOperator() = default;
};

// One operator carries both a floating and an integer form, so a single instance serves nodes of
// either kind; the node chooses the form by calling apply or applyInteger.
class zqrArithmeticOperator : public zqrOperator {
 public:
  // Has no way to report failure: every call yields a double, even for an operator without a
  // floating form.
  virtual double apply(const double& left, const double& right) const = 0;
  // Call definedFor with the same operands first; the result alone does not show that the
  // operation was undefined.
  virtual IntegerResult applyInteger(IntegerResult left, IntegerResult right) const = 0;
  // False where applyInteger has no defined result (a zero divisor, or the
  // signed -2^63 / -1); the node's evaluation then fails.
  virtual bool definedFor(IntegerResult left, IntegerResult right) const;

 protected:
  // Protected and not virtual, so deleting an operator through this base does not compile.
  ~zqrArithmeticOperator() = default;
};

// Groups the operators that yield a truth. It declares no apply, because the logical and
// relational forms take different arguments; a caller has to know which of the two it holds.
class zqrBooleanOperator : public zqrOperator {
 protected:
  ~zqrBooleanOperator() = default;
};

// Takes unevaluated operands together with the object, which is what lets an operator skip the
// right one when the left decides.
class zqrLogicalOperator : public zqrBooleanOperator {
 public:
  // Evaluates the operands itself; status 1 when the result is known, 0 when not.
  virtual bool apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object,
                     int& status) const = 0;

 protected:
  ~zqrLogicalOperator() = default;
};

// Operands are const and there is no status, so a failed operand evaluation has to be dealt with
// before apply is called.
class zqrRelationalOperator : public zqrBooleanOperator {
 public:
  // Both operands have been evaluated for the object under test.
  virtual bool apply(const zqrValue& left, const zqrValue& right) const = 0;

 protected:
  ~zqrRelationalOperator() = default;
};

class zqrAddOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrAddOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  // The class has no data members and its methods are const, so trees can share this object
  // without locking. A mutable member added to an operator would be shared by all of them too.
  static zqrAddOp instance;
};

class zqrSubtractOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrSubtractOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  static zqrSubtractOp instance;
};

class zqrMultiplyOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrMultiplyOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  static zqrMultiplyOp instance;
};

// Overrides definedFor because integer division can lack a result; the floating form does not
// consult it.
class zqrDivideOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrDivideOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  bool definedFor(IntegerResult left, IntegerResult right) const override;
  static zqrDivideOp instance;
};

// Integer only: apply prints a message and returns 0.0.
class zqrModulusOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrModulusOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  bool definedFor(IntegerResult left, IntegerResult right) const override;
  static zqrModulusOp instance;
};

// Integer only, like zqrModulusOp, but it inherits definedFor, so no operand pair is refused
// before shiftLeft is called.
class zqrLeftShiftOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrLeftShiftOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  static zqrLeftShiftOp instance;
};

class zqrRightShiftOp final : public zqrArithmeticOperator {
 public:
  const char* getName() const override { return "zqrRightShiftOp"; }
  double apply(const double& left, const double& right) const override;
  IntegerResult applyInteger(IntegerResult left, IntegerResult right) const override;
  static zqrRightShiftOp instance;
};

// The one built-in operator for which isAnd is true, so a caller can recognize a conjunction
// without comparing instances.
class zqrLogicalAndOp final : public zqrLogicalOperator {
 public:
  bool isAnd() const override { return true; }
  const char* getName() const override { return "zqrLogicalAndOp"; }
  bool apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object, int& status) const override;
  static zqrLogicalAndOp instance;
};

// Leaves isAnd false, as negation and the comparisons do; a false isAnd therefore does not mean an
// or.
class zqrLogicalOrOp final : public zqrLogicalOperator {
 public:
  const char* getName() const override { return "zqrLogicalOrOp"; }
  bool apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object, int& status) const override;
  static zqrLogicalOrOp instance;
};

// Unary: right exists only to fit the common signature and is ignored, so null is fine there.
class zqrLogicalNotOp final : public zqrLogicalOperator {
 public:
  const char* getName() const override { return "zqrLogicalNotOp"; }
  bool apply(zqrValue& left, zqrValue* right, zpiHandle<zzObj>& object, int& status) const override;
  static zqrLogicalNotOp instance;
};

class zqrEqualOp final : public zqrRelationalOperator {
 public:
  bool isIndexable() const override { return true; }
  zzRelatOp getRelatOp() const override { return zzEqual; }
  const char* getName() const override { return "zqrEqualOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrEqualOp instance;
};

// Neither indexable nor given a relation code: getRelatOp returns zzNoRelatOp.
class zqrNotEqualOp final : public zqrRelationalOperator {
 public:
  const char* getName() const override { return "zqrNotEqualOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrNotEqualOp instance;
};

class zqrLessThanOp final : public zqrRelationalOperator {
 public:
  bool isIndexable() const override { return true; }
  zzRelatOp getRelatOp() const override { return zzLessThan; }
  const char* getName() const override { return "zqrLessThanOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrLessThanOp instance;
};

// Has its own comparison call instead of negating greater-than, since for a floating NaN neither
// order holds and the negation would come out true.
class zqrLessThanEqualOp final : public zqrRelationalOperator {
 public:
  bool isIndexable() const override { return true; }
  zzRelatOp getRelatOp() const override { return zzLessThanEqual; }
  const char* getName() const override { return "zqrLessThanEqualOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrLessThanEqualOp instance;
};

class zqrGreaterThanOp final : public zqrRelationalOperator {
 public:
  bool isIndexable() const override { return true; }
  zzRelatOp getRelatOp() const override { return zzGreaterThan; }
  const char* getName() const override { return "zqrGreaterThanOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrGreaterThanOp instance;
};

class zqrGreaterThanEqualOp final : public zqrRelationalOperator {
 public:
  bool isIndexable() const override { return true; }
  zzRelatOp getRelatOp() const override { return zzGreaterThanEqual; }
  const char* getName() const override { return "zqrGreaterThanEqualOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrGreaterThanEqualOp instance;
};

// The only pattern operator that is indexable; users tell it from the comparisons by
// isRegularExpressionMatch, not by getRelatOp.
class zqrRECompareOp final : public zqrRelationalOperator {
 public:
  bool isIndexable() const override { return true; }
  bool isRegularExpressionMatch() const override { return true; }
  const char* getName() const override { return "zqrRECompareOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrRECompareOp instance;
};

// Its apply makes the same call as zqrRECompareOp and passes no case choice to the operands; the
// two classes differ in their name and in the queries, which here stay false.
class zqrRECompareNoCaseOp final : public zqrRelationalOperator {
 public:
  const char* getName() const override { return "zqrRECompareNoCaseOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrRECompareNoCaseOp instance;
};

class zqrRENotCompareOp final : public zqrRelationalOperator {
 public:
  const char* getName() const override { return "zqrRENotCompareOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrRENotCompareOp instance;
};

// Negated counterpart of zqrRECompareNoCaseOp, with the same default queries.
class zqrRENotCompareNoCaseOp final : public zqrRelationalOperator {
 public:
  const char* getName() const override { return "zqrRENotCompareNoCaseOp"; }
  bool apply(const zqrValue& left, const zqrValue& right) const override;
  static zqrRENotCompareNoCaseOp instance;
};

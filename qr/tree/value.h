// The value interface every node of an expression tree implements, and the
// pieces interior nodes share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qr/kernel.h"

// The integer form of a value.
struct IntegerResult {
  int64_t number = 0;
  bool isUnsigned = false;
};

// Type codes; user operator functions see them beside their value pointers.
enum zqrDataType : int32_t {
  zqrSignedInteger = 0,
  zqrUnsignedInteger = 1,
  zqrFloating = 2,
  zqrString = 3,
  zqrString16 = 4,
  zqrString32 = 5,
  zqrTruth = 6,
  zqrNoDataType = 7,
};

// Formatted diagnostics to standard output (internal misuse, the tree dump).
void diagPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// indent blanks (none for 0 or less).
void diagIndent(int indent);

// A node of an expression tree.  Every comparison computes `this OP other`.
// The operation order is fixed; the defaults report internal misuse and give
// a neutral result.
class zqrValue {
 public:
  zqrValue() = default;
  zqrValue(const zqrValue&) = delete;
  zqrValue& operator=(const zqrValue&) = delete;
  virtual ~zqrValue() = default;
  // The nodes of a parse come from its query's arena (qr/nodearena.h).
  static void* operator new(std::size_t bytes);
  static void operator delete(void* node) noexcept;

  virtual bool isString() const { return false; }
  virtual bool isNumber() const { return false; }
  virtual bool isFloat() const { return false; }
  virtual bool isInteger() const { return false; }
  virtual bool isRegularExpression() const { return false; }
  virtual bool isConstant() const { return false; }
  virtual bool isField() const { return false; }
  virtual zqrDataType getDataType() const { return zqrNoDataType; }
  virtual const char* getString() const;
  virtual IntegerResult getInteger() const;
  virtual double getFloat() const;
  virtual bool getTruth() const;
  virtual const void* getValuePointer() const;
  virtual bool isEqual(const zqrValue& other) const;
  virtual bool isNotEqual(const zqrValue& other) const;
  virtual bool isLessThan(const zqrValue& other) const;
  virtual bool isGreaterThan(const zqrValue& other) const;
  virtual bool isLessThanEqual(const zqrValue& other) const;
  virtual bool isGreaterThanEqual(const zqrValue& other) const;
  virtual bool matchesRegularExpression(const zqrValue& other) const;
  // 1 when the value could be computed for object, 0 when not.
  virtual int evaluate(zpiHandle<zzObj>& object) = 0;
  virtual void addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count);
  virtual ztiBaseType getBaseType() const { return ztiNone; }
  virtual void print(int indent) const;

 protected:
  static void invalidGet();       // "internal: invalid get<Type>() call\n"
  static bool invalidOperator();  // "internal: invalid operator called\n", false
};

class zqrOperator;

// Operator and operands of an interior node; owns the operands.
class zqrNode {
 public:
  zqrNode(zqrOperator* op, zqrValue* left, zqrValue* right) : left(left), right(right), op(op) {}
  zqrNode(const zqrNode&) = delete;
  zqrNode& operator=(const zqrNode&) = delete;
  virtual ~zqrNode();
  virtual void print(int indent) const;

  zqrValue* left;
  zqrValue* right;  // null for the logical not
  zqrOperator* op;  // shared, not owned
};

// Second base of the arithmetic nodes.
class zqrArithmeticExpr {
 public:
  zqrArithmeticExpr(zqrOperator* op, zqrValue* left, zqrValue* right) : node(op, left, right) {}
  virtual ~zqrArithmeticExpr() = default;
  virtual void print(int indent) const = 0;

  zqrNode node;
};

/*
 * Supplies the fallback behaviour, storage and dump of expression-tree nodes. A getter or
 * comparison that a node class does not override lands here, prints a diagnostic and lets
 * evaluation go on with a neutral result. Interior nodes hold a zqrNode, whose destructor and
 * print recurse through the operands.
 */
#include "qr/tree/value.h"

#include <cstdarg>
#include <cstdio>

#include "qr/nodearena.h"
#include "qr/tree/operators.h"

void diagPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
}

void diagIndent(int indent) {
  for (int i = 0; i < indent; ++i) std::putchar(' ');
}

void* zqrValue::operator new(std::size_t bytes) { return zqrAllocateNode(bytes); }

void zqrValue::operator delete(void* node) noexcept { zqrReleaseNode(node); }

void zqrValue::invalidGet() { diagPrintf("internal: invalid get<Type>() call\n"); }

bool zqrValue::invalidOperator() {
  diagPrintf("internal: invalid operator called\n");
  return false;
}

// Callers must expect null: a string literal compared with a value lacking text gets it here and
// treats it as unequal.
const char* zqrValue::getString() const {
  invalidGet();
  return nullptr;
}

IntegerResult zqrValue::getInteger() const {
  invalidGet();
  return {};
}

double zqrValue::getFloat() const {
  invalidGet();
  return 0.0;
}

bool zqrValue::getTruth() const {
  invalidGet();
  return false;
}

const void* zqrValue::getValuePointer() const {
  invalidGet();
  return nullptr;
}

bool zqrValue::isEqual(const zqrValue&) const { return invalidOperator(); }
// False like isEqual, so on this default the two are not each other's negation.
bool zqrValue::isNotEqual(const zqrValue&) const { return invalidOperator(); }
bool zqrValue::isLessThan(const zqrValue&) const { return invalidOperator(); }
bool zqrValue::isGreaterThan(const zqrValue&) const { return invalidOperator(); }
bool zqrValue::isLessThanEqual(const zqrValue&) const { return invalidOperator(); }
bool zqrValue::isGreaterThanEqual(const zqrValue&) const { return invalidOperator(); }
bool zqrValue::matchesRegularExpression(const zqrValue&) const { return invalidOperator(); }

void zqrValue::addLookupFields(uint32_t, zzLookupKey&, int&) {}

void zqrValue::print(int indent) const {
  diagIndent(indent);
  diagPrintf("error - should be subclassed");
}

// Deletes whole subtrees; a constructor that throws must null both pointers first if its caller
// keeps the operands, as zqrRelationalValue does.
zqrNode::~zqrNode() {
  delete left;
  delete right;
}

void zqrNode::print(int indent) const {
  diagIndent(indent);
  diagPrintf("OPCODE: %s\n", op->getName());
  diagIndent(indent);
  diagPrintf("LEFT:\n");
  // Operands sit five blanks deeper per level: 0, 5, 10.
  if (left) left->print(indent + 5);
  if (right) {
    diagIndent(indent);
    diagPrintf("RIGHT:\n");
    right->print(indent + 5);
  }
}

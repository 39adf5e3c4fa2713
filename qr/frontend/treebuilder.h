// The nodes the grammar's actions build, with the checks the language makes
// on them, so that each action stays one call.
#pragma once

#include <cstdint>

#include "qr/tree/operators.h"
#include "qr/useroperators.h"

class zqrValue;

// What the parser keeps for a condition, comparison or value: the node, null
// when its construction failed, and the depth of the subtree it roots.
struct zqrBuiltValue {
  zqrValue* node;
  int32_t depth;
};

// Every builder owns the operands it is given: they end up in the new node or
// are destroyed.  None throws: an exception is kept (zqrPendingException in
// qr/parsestate.h) and the builder yields no node.
// An INTEGER token: the literal's bits, and whether it was a character literal.
struct zqrIntegerToken {
  int64_t value;
  bool isCharacter;
};

zqrBuiltValue zqrBuildIntegerLiteral(zqrIntegerToken literal) noexcept;
// "-" directly before an integer literal.
zqrBuiltValue zqrBuildNegatedIntegerLiteral(zqrIntegerToken literal) noexcept;
zqrBuiltValue zqrBuildFloatLiteral(double literal) noexcept;
zqrBuiltValue zqrBuildStringLiteral(const char* text) noexcept;
zqrBuiltValue zqrBuildField(const char* path) noexcept;
zqrBuiltValue zqrBuildArithmetic(zqrArithmeticOperator& op, zqrBuiltValue left,
                                 zqrBuiltValue right) noexcept;
// For the operators defined on integers only; message reports other operands.
zqrBuiltValue zqrBuildIntegerArithmetic(zqrArithmeticOperator& op, const char* message,
                                        zqrBuiltValue left, zqrBuiltValue right) noexcept;
zqrBuiltValue zqrBuildComparison(zqrRelationalOperator& op, zqrBuiltValue left,
                                 zqrBuiltValue right) noexcept;
// The case-respecting matches: a pattern beyond the matcher's limits is
// reported.
zqrBuiltValue zqrBuildMatch(zqrRelationalOperator& op, zqrBuiltValue left,
                            zqrBuiltValue right) noexcept;
// The case-ignoring matches: exactly one operand must be a pattern literal,
// which is compiled again ignoring case.
zqrBuiltValue zqrBuildCaseFoldingComparison(zqrRelationalOperator& op, zqrBuiltValue left,
                                            zqrBuiltValue right) noexcept;
zqrBuiltValue zqrBuildUserRelation(zqrUserOperatorFunction function, zqrBuiltValue left,
                                   zqrBuiltValue right) noexcept;
zqrBuiltValue zqrBuildLogical(zqrLogicalOperator& op, zqrBuiltValue left,
                              zqrBuiltValue right) noexcept;
zqrBuiltValue zqrBuildNot(zqrBuiltValue operand) noexcept;

// The start rule: the whole condition becomes the parse's root
// (parseAcceptedRoot), which the parser no longer owns.
void zqrAcceptRoot(zqrBuiltValue condition) noexcept;

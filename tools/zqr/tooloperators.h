// The user operators that --user-operators registers, examples of what an
// application can add to the language: text relations on strings of any
// character width.
//
//   name contains "an"     the left text holds the right one
//   name startswith "An"   the left text begins with the right one
//   name endswith "na"     the left text ends with the right one
//
// Operands that are not strings make the relation false.
#pragma once

#include "qr/useroperators.h"

namespace zqrtool {

// Registers the operators in set; false when the set refused one.
bool registerToolOperators(zqrUserOperatorSet& set);

bool containsText(const void* left, const void* right, int32_t leftType, int32_t rightType);
bool startsWithText(const void* left, const void* right, int32_t leftType, int32_t rightType);
bool endsWithText(const void* left, const void* right, int32_t leftType, int32_t rightType);

}  // namespace zqrtool

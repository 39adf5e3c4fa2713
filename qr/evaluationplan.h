// The evaluation plan of a finished tree: what can be settled once, before
// the first object, so that evaluating an object calls no more than it must.
//
// Planning a tree changes how its nodes reach their operands, never what
// they answer: literals (and subtrees of literals only) are computed once
// here instead of per object; a parent reads an operand's result where the
// operand keeps it instead of calling a getter; a built-in arithmetic,
// logical or comparison node applies its operation itself instead of
// calling through the operator; only / and % check that their integer
// result is defined.  A tree that was never planned evaluates exactly as the
// tree's interface describes, which is the reference the plan is tested
// against.
#pragma once

#include "qr/tree/operands.h"

// What the caller of the root needs to know of the planned tree.
struct zqrRootPlan {
  // Where the root keeps its truth after each evaluation; null when it is no
  // truth value (its getTruth must then be asked).
  const bool* truth = nullptr;
  // The root's own evaluation, to call in place of its virtual evaluate;
  // null when the root has none.
  zqrDirectEvaluation evaluate = nullptr;
};

// Plans root and everything below it.  Call once the tree is complete (the
// operands of its nodes no longer change); a null root is left alone.
zqrRootPlan zqrPlanEvaluation(zqrValue* root);

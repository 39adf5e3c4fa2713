// Whether a parsed predicate qualifies objects the same way whatever order
// they come in: the kernel may then count an index's candidates without
// putting them in creation order first.
#pragma once

class zqrValue;

// True when evaluating root for an object does nothing but compute its
// answer: every node is a built-in one (attributes, literals, arithmetic,
// comparisons, matches, and, or, not) and none prints per object.  A user
// relation runs the application's code, which may depend on the order or
// keep state; a floating %, << or >> prints a diagnostic for every object.
bool zqrAnswersInAnyOrder(const zqrValue* root);

// How an interior node reaches one of its operands during evaluation.
//
// Unplanned, an operand is asked for everything through its virtual
// operations, as the tree's interface describes.  The evaluation plan
// (qr/evaluationplan.h) settles, once the tree is built, what it knows of
// the operand: that it is a literal (evaluated once, never again per
// object), and where the operand keeps the result of its latest evaluation
// (the integer, double, text or truth held in the node), so that the parent
// reads it there instead of calling a getter.  A node is planned only where
// its operands keep what it reads; otherwise it stays unplanned.  Either way
// the answer is the same; only the number of calls differs.
#pragma once

#include "qr/fields/fieldvalue.h"
#include "qr/tree/value.h"

// A planned node's own evaluation, chosen by the plan for its operation and
// operand kinds: what the node's virtual evaluate calls, and what a parent
// (or the qualifier, for the root) calls in its place, knowing the node.
using zqrDirectEvaluation = int (*)(zqrValue& node, zpiHandle<zzObj>& object);

// An operand as the evaluation plan settled it.  value is never null, and a
// node reads only the result forms the plan made sure the operand keeps.
struct zqrOperand {
  zqrValue* value = nullptr;
  bool varies = true;  // false: a constant, computed when the plan was made
  // The operand again when it is an attribute, read without a virtual call:
  // most operands of most predicates are attributes.
  zqrFieldValue* field = nullptr;
  // The operand's own evaluation when it is a planned interior node: its
  // virtual evaluate would only test for it and jump there.
  zqrDirectEvaluation direct = nullptr;
  const IntegerResult* integer = nullptr;
  const double* floating = nullptr;
  const char* const* text = nullptr;
  const bool* truth = nullptr;

  bool evaluate(zpiHandle<zzObj>& object) const {
    if (field != nullptr) return field->read(object) != 0;
    if (!varies) return true;
    if (direct != nullptr) return direct(*value, object) != 0;
    return value->evaluate(object) != 0;
  }
  // evaluate for a parent that knows more of the operand: Form::none for
  // any operand, otherwise an attribute of that form (read without choosing
  // it, zqrFieldValue::readKnown); node: the operand is a planned interior
  // node that varies, whose own evaluation is called without the tests for
  // an attribute and a constant (an arithmetic operand of a comparison or of
  // more arithmetic).
  template <zqrFieldValue::Form form, bool node = false>
  bool evaluateAs(zpiHandle<zzObj>& object) const {
    if constexpr (node)
      return direct(*value, object) != 0;
    else if constexpr (form == zqrFieldValue::Form::none)
      return evaluate(object);
    else
      return field->readKnown<form>(object) != 0;
  }
  // evaluate for a truth: no attribute is one, and the plan computes no
  // truth once (comparisons and logic stay evaluated per object), so
  // neither test is needed.
  bool evaluateTruth(zpiHandle<zzObj>& object) const {
    if (direct != nullptr) return direct(*value, object) != 0;
    return value->evaluate(object) != 0;
  }
  IntegerResult getInteger() const { return *integer; }
  double getFloat() const { return *floating; }
  const char* getString() const { return *text; }
  bool getTruth() const { return *truth; }
};

// An operand asked for everything through its virtual operations, as the
// operators do; null stands for a missing operand, which never evaluates.
struct zqrAskedOperand {
  zqrValue* value;

  bool evaluate(zpiHandle<zzObj>& object) const {
    return value != nullptr && value->evaluate(object) != 0;
  }
  bool getTruth() const { return value->getTruth(); }
};

// What the evaluation plan settled for a node: its operands and, in kind,
// which built-in operation the node applies itself (the first enumerator of
// each kind means "through the operator").  Until ready, a node evaluates
// exactly as unplanned.
template <class Kind>
struct zqrPlan {
  bool ready = false;
  Kind kind{};
  zqrOperand left;
  zqrOperand right;
};

// The three-valued and, or and not over operands: an operand whose
// evaluation fails is unknown; the other operand turns it into a definite
// answer wherever it decides the result alone.  status 1 when the result is
// known, 0 when not (the result is then false).  The right operand is not
// evaluated when the left one decides.

// And and or are one rule: a known operand equal to `decides` (false for
// and, true for or) decides the result alone.
// Truths are never attributes: a planned operand evaluates without the test.
inline bool zqrEvaluateTruth(const zqrOperand& operand, zpiHandle<zzObj>& object) {
  return operand.evaluateTruth(object);
}
inline bool zqrEvaluateTruth(const zqrAskedOperand& operand, zpiHandle<zzObj>& object) {
  return operand.evaluate(object);
}

template <bool decides, class Operand>
bool zqrDecidedBy(const Operand& left, const Operand& right, zpiHandle<zzObj>& object,
                  int& status) {
  const bool leftKnown = zqrEvaluateTruth(left, object);
  if (leftKnown && left.getTruth() == decides) {
    status = 1;
    return decides;
  }
  if (!zqrEvaluateTruth(right, object)) {
    status = 0;
    return false;
  }
  const bool rightTruth = right.getTruth();
  if (leftKnown || rightTruth == decides) {
    status = 1;
    return rightTruth;
  }
  status = 0;  // unknown && true, unknown || false: still unknown
  return false;
}

template <class Operand>
bool zqrConjunction(const Operand& left, const Operand& right, zpiHandle<zzObj>& object,
                    int& status) {
  return zqrDecidedBy<false>(left, right, object, status);
}

template <class Operand>
bool zqrDisjunction(const Operand& left, const Operand& right, zpiHandle<zzObj>& object,
                    int& status) {
  return zqrDecidedBy<true>(left, right, object, status);
}

template <class Operand>
bool zqrNegation(const Operand& operand, zpiHandle<zzObj>& object, int& status) {
  if (!zqrEvaluateTruth(operand, object)) {
    status = 0;
    return false;
  }
  status = 1;
  return !operand.getTruth();
}

// Shared helpers of the expression-tree tests: the parse state a parse would
// set, operands whose evaluation the tests control, and output capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/capture.h"
#include "common/parsing.h"
#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/strings.h"
#include "qr/tree/truth.h"

namespace treetest {

inline IntegerResult sig(int64_t n) { return {n, false}; }
inline IntegerResult uns(uint64_t n) { return {static_cast<int64_t>(n), true}; }

inline zqrValue* integer(int64_t n) { return new zqrIntegerConstantValue(sig(n)); }
inline zqrValue* unsignedInteger(uint64_t n) { return new zqrIntegerConstantValue(uns(n)); }
inline zqrValue* floating(double d) { return new zqrFloatConstantValue(d); }
inline zqrValue* literal(const char* text) { return new zqrRegularExpressionOrStringLiteral(text); }

// An operand that counts its evaluations and succeeds or fails as told.  It is
// a truth value, or an integer when made with asInteger.
class Spy final : public zqrValue {
 public:
  static Spy* truthValue(bool succeeds, bool truth) {
    auto* spy = new Spy;
    spy->succeeds = succeeds;
    spy->truth = truth;
    return spy;
  }
  static Spy* asInteger(bool succeeds, int64_t n) {
    auto* spy = new Spy;
    spy->succeeds = succeeds;
    spy->integer = true;
    spy->value = sig(n);
    return spy;
  }

  bool isNumber() const override { return integer; }
  bool isInteger() const override { return integer; }
  zqrDataType getDataType() const override { return integer ? zqrSignedInteger : zqrTruth; }
  bool getTruth() const override { return truth; }
  IntegerResult getInteger() const override { return value; }
  bool isEqual(const zqrValue& other) const override {
    return value.number == other.getInteger().number;
  }
  int evaluate(zpiHandle<zzObj>&) override {
    ++evaluations;
    return succeeds ? 1 : 0;
  }

  int evaluations = 0;
  bool succeeds = true;
  bool truth = false;
  bool integer = false;
  IntegerResult value;
};

// The parse state as a parse sets it before the first token, for tests that
// build trees by hand.
class ParseStateTest : public ::testing::Test {
 protected:
  void SetUp() override { startParse("predicate text"); }
  void TearDown() override { parseResult = nullptr; }

  void startParse(const char* text) {
    testsupport::startParse(text, 0);
    zk::clearReports();
  }

  zpiHandle<zzObj> object;
};

using testsupport::stdoutOf;

}  // namespace treetest

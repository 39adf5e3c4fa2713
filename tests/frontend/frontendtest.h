// Helpers of the front-end tests: a parse run as the query object runs it,
// token streams and trees written compactly, and a small class to query.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qr/fields/fieldvalue.h"
#include "qr/frontend/lexer.h"
#include "qr/frontend/parser.h"
#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/truth.h"
#include "zkernel/store.h"

namespace frontendtest {

inline void startParse(const char* text, uint32_t typeNumber = 0,
                       const zqrUserOperatorSet* operators = nullptr) {
  errorReported = 0;
  parseInput = text;
  parseCursor = text;
  parseTypeNumber = typeNumber;
  parseOperatorSet = operators;
  parseResult = nullptr;
}

// What one parse left: its result, the tree it built and the errors it
// signalled, formatted as the kernel received them.
struct Parsed {
  int result = -1;
  bool errorReported = false;
  std::unique_ptr<zqrValue> root;
  std::vector<std::string> errors;

  bool accepted() const { return result == 0 && !errorReported && root != nullptr; }
};

inline Parsed parse(const char* text, uint32_t typeNumber = 0,
                    const zqrUserOperatorSet* operators = nullptr) {
  zk::clearReports();
  startParse(text, typeNumber, operators);
  Parsed parsed;
  parsed.result = parsePredicate();
  parsed.root.reset(parseResult);
  parseResult = nullptr;
  parsed.errorReported = errorReported != 0;
  for (const auto& error : zk::signalledErrors()) parsed.errors.push_back(error.message);
  return parsed;
}

inline std::string reported(const std::string& message, int position) {
  return "Query Processor: " + message + " (at character " + std::to_string(position) + ")";
}

inline std::string shortest(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// Operator names without their "zqr" and "Op".
inline std::string operatorName(const zqrOperator* op) {
  std::string name = op->getName();
  if (name == "user defined relational operator") return "User";
  if (name.rfind("zqr", 0) == 0) name.erase(0, 3);
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "Op") == 0) name.resize(name.size() - 2);
  return name;
}

// A tree as an S-expression: (Operator left right), (float x) for a
// conversion, attribute paths bare, literals as written, unsigned integers
// with a "u".
inline std::string shape(const zqrValue* value);

inline std::string shape(const zqrNode& node) {
  std::string text = "(" + operatorName(node.op) + " " + shape(node.left);
  if (node.right) text += " " + shape(node.right);
  return text + ")";
}

inline std::string shape(const zqrValue* value) {
  if (!value) return "null";
  if (const auto* truth = dynamic_cast<const zqrTruthValue*>(value)) return shape(truth->node);
  if (const auto* expr = dynamic_cast<const zqrArithmeticExpr*>(value)) return shape(expr->node);
  if (const auto* cast = dynamic_cast<const zqrCastIntToFloat*>(value))
    return "(float " + shape(cast->operand) + ")";
  if (const auto* field = dynamic_cast<const zqrFieldValue*>(value)) return field->getPathText();
  if (value->isString()) return "\"" + std::string(value->getString()) + "\"";
  if (value->isInteger()) {
    const IntegerResult integer = value->getInteger();
    return integer.isUnsigned ? std::to_string(static_cast<uint64_t>(integer.number)) + "u"
                              : std::to_string(integer.number);
  }
  if (value->isFloat()) return shortest(value->getFloat());
  return "?";
}

// The token stream of a text: operators as written in their main form,
// literals and names with their values, other characters by code.
inline std::string tokenName(int token) {
  switch (token) {
    case zqrTokenMinus:
      return "-";
    case zqrTokenPlus:
      return "+";
    case zqrTokenModulus:
      return "%";
    case zqrTokenDivide:
      return "/";
    case zqrTokenMultiply:
      return "*";
    case zqrTokenRightShift:
      return ">>";
    case zqrTokenLeftShift:
      return "<<";
    case zqrTokenNot:
      return "!";
    case zqrTokenOr:
      return "||";
    case zqrTokenAnd:
      return "&&";
    case zqrTokenLexError:
      return "LEXERROR";
    case zqrTokenOpen:
      return "(";
    case zqrTokenClose:
      return ")";
    case zqrTokenLess:
      return "<";
    case zqrTokenGreater:
      return ">";
    case zqrTokenNotEqual:
      return "!=";
    case zqrTokenEqual:
      return "==";
    case zqrTokenGreaterEqual:
      return ">=";
    case zqrTokenLessEqual:
      return "<=";
    case zqrTokenInteger:
      return "INT:" + std::to_string(tokenValue.integer);
    case zqrTokenFloat:
      return "FLOAT:" + shortest(tokenValue.floating);
    case zqrTokenName:
      return "NAME:" + std::string(tokenValue.text);
    case zqrTokenUserOp:
      return "USEROP";
    case zqrTokenString:
      return "STR:" + std::string(tokenValue.text);
    case zqrTokenMatchNoCase:
      return "=~~";
    case zqrTokenMatch:
      return "=~";
    case zqrTokenNotMatchNoCase:
      return "!~~";
    case zqrTokenNotMatch:
      return "!~";
    default:
      return "CHAR:" + std::to_string(token);
  }
}

// The lexer is never asked again after the end or an error.
inline std::string tokensOf(const char* text, const zqrUserOperatorSet* operators = nullptr) {
  zk::clearReports();
  startParse(text, 0, operators);
  std::string stream;
  for (int token = nextToken(); token != zqrTokenEnd; token = nextToken()) {
    if (!stream.empty()) stream += ' ';
    stream += tokenName(token);
    if (token == zqrTokenLexError) break;
  }
  return stream;
}

// A class with an attribute of each kind the predicates use.
class FrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.reset();
    item = store.defineClass("Item", {{"i", ztiInt32},
                                      {"j", ztiInt64},
                                      {"u", ztiUInt64},
                                      {"f", ztiFloat64},
                                      {"s", ztiChar, 32},
                                      {"t", ztiChar, 32},
                                      {"list", ztiInt16, 0, 4},
                                      {"abc", ztiInt32}});
    ASSERT_NE(item, 0u);
  }
  void TearDown() override { store.reset(); }

  Parsed parseItem(const char* text, const zqrUserOperatorSet* operators = nullptr) {
    return parse(text, item, operators);
  }

  zk::Store& store = zk::Store::instance();
  uint32_t item = 0;
};

}  // namespace frontendtest

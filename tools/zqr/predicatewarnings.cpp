/*
 * Finds pattern matches in an accepted predicate whose answer is the same whatever a record holds,
 * and words a warning for each. warnAboutPredicate sets up a query of its own, captures its
 * printed tree, parses that into DumpNodes and hands the root to the recursive collect. Whenever
 * the setup or the parsing fails it returns silently, so a missing warning proves nothing about
 * the predicate.
 */
#include "predicatewarnings.h"

#include "explain.h"
#include "options.h"
#include "qr/tree/strings.h"
#include "qr/zqrSetup.h"

namespace zqrtool {
namespace {

bool isPatternMatch(const DumpNode& node) {
  return node.kind == DumpNode::Kind::operation &&
         (node.text == "zqrRECompareOp" || node.text == "zqrRENotCompareOp");
}

bool isText(const DumpNode& node, uint32_t typeNumber) {
  if (node.kind == DumpNode::Kind::string) return true;
  if (node.kind != DumpNode::Kind::field) return false;
  // Compares the start of the type name only, so any name that begins with "string" counts as
  // text.
  return attributeTypeName(typeNumber, node.text).rfind("string", 0) == 0;
}

std::string spelled(const DumpNode& node) { return spelledOut(node); }

// The compiled form is freed only after success; a failed compile leaves nothing to free.
bool compiles(const std::string& pattern) {
  regex_t compiled;
  if (!zqrCompileRE(pattern.c_str(), &compiled, 0)) return false;
  zqrFreeRE(&compiled);
  return true;
}

void collect(const DumpNode& node, uint32_t typeNumber, std::vector<std::string>& warnings) {
  // Operands come first, so warnings about inner comparisons precede those about the outer ones.
  for (const DumpNode& operand : node.operands) collect(operand, typeNumber, warnings);
  if (!isPatternMatch(node) || node.operands.size() != 2) return;
  bool negated = node.text == "zqrRENotCompareOp";
  const std::string answer =
      negated ? "true for every record that has the values" : "false for every record";
  if (!isText(node.operands[0], typeNumber) || !isText(node.operands[1], typeNumber)) {
    warnings.push_back(spelled(node) +
                       " matches a pattern against a number, which never "
                       "matches: it is " +
                       answer +
                       " (and each evaluation says \"internal: invalid operator called\")");
    return;
  }
  for (const DumpNode& operand : node.operands) {
    // Only literals can be tried here, as a pattern held in a field differs from record to record.
    if (operand.kind != DumpNode::Kind::string || compiles(operand.text)) continue;
    warnings.push_back(spelled(node) + ": " + spelled(operand) +
                       " is no valid regular expression, so it matches nothing: the comparison "
                       "is " +
                       answer + " (=~~ and !~~ refuse such a pattern)");
  }
}

}  // namespace

std::vector<std::string> predicateWarnings(const DumpNode& root, uint32_t typeNumber) {
  std::vector<std::string> warnings;
  collect(root, typeNumber, warnings);
  return warnings;
}

void warnAboutPredicate(Session& session, const std::string& predicate) {
  // The warnings read the tree, which a query of its own sets up to print.
  zqrQueryForQR query;
  if (query.setup(predicate.c_str(), session.data().typeNumber, session.operators()) != 1) return;
  std::optional<DumpNode> tree = parseTreeDump(session.diversion().capture([&] { query.dump(); }));
  if (!tree) return;
  // Must come before the warnings are built, because they quote the tree's nodes.
  restoreFloatingLiterals(*tree, predicate);
  for (const std::string& warning : predicateWarnings(*tree, session.data().typeNumber))
    complain("warning: " + warning);
}

}  // namespace zqrtool

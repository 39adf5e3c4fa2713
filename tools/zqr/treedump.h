// The plug-in prints its tree only as a dump on standard output (one
// "OPCODE:", "LEFT:", "RIGHT:" block per node, leaves as "field:",
// "integer:", "floating:", "string:" lines).  explain reads that dump back
// into nodes to draw the tree compactly or as a Graphviz graph, marking the
// comparisons that the lookup key takes and the index that serves them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zkernel/lookupkey.h"

namespace zqrtool {

struct DumpNode {
  enum class Kind { operation, field, integer, floating, string, conversion, other };
  Kind kind = Kind::other;
  std::string text;  // the operator's class name, the path, the literal
  std::vector<DumpNode> operands;
};

// The dump with the lines that describe an attribute's path (which the
// kernel prints at a fixed indentation) moved under their field line.
std::string alignFieldLines(std::string_view dump);

// Nullopt when the text is not a dump of one tree.
std::optional<DumpNode> parseTreeDump(std::string_view dump);

// The dump writes floating constants with six decimals, which can hide a
// small or long one (1e-9 shows as 0.000000).  Where the predicate's own
// floating literals, in order, agree with the dump's constants, the nodes
// take the literals' exact spelling; where they do not, the dump's stays.
void restoreFloatingLiterals(DumpNode& root, std::string_view predicate);

// The node written as a predicate would say it: "age + 1 =~ 5".
std::string spelledOut(const DumpNode& node);

// The key's fields by attribute path, and whether an index serves them.
struct KeyMarks {
  struct Field {
    zzRelatOp relation;
    std::string text;  // "age >= 18"
  };
  std::map<std::string, std::vector<Field>, std::less<>> fields;
  std::map<std::string, bool, std::less<>> indexed;  // path: an index serves the key through it
};

KeyMarks keyMarks(const zzLookupKey* key, uint32_t typeNumber, bool served);

std::string renderTree(const DumpNode& root, const KeyMarks& marks, uint32_t typeNumber);
std::string renderDot(const DumpNode& root, const KeyMarks& marks, uint32_t typeNumber);

}  // namespace zqrtool

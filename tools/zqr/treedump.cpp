/*
 * Turns the text dump of a predicate tree back into nodes and renders them as indented lines, as a
 * DOT graph or as a one-line expression. A recursive reader follows the dump by indentation and
 * gives up on the whole dump when a required part is missing or lines are left over. For the two
 * tree renderings, the fields of the lookup key are first matched to the comparisons they came
 * from, so that each such node can carry a note. Restoring the spelling of floating literals
 * changes the nodes in place, so it has to run before a rendering that should show it.
 */
#include "treedump.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

#include "explain.h"
#include "output.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

// The dump nests each level five blanks deeper.
constexpr size_t step = 5;
// The same line opens and closes a field block, so readers tell the two apart only by keeping
// track of whether they are inside one.
constexpr std::string_view fieldMarker = "field: -----------------------";

// The content is a view into the split text, which must outlive the line.
struct Line {
  size_t indent = 0;
  std::string_view content;
};

// A last line without a line end still counts, and a line of blanks only becomes an indent with
// empty content.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) indent = line.size();
    lines.push_back(Line{indent, line.substr(indent)});
  }
  return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A line that opens or continues a node, as opposed to the next line of a
// text literal that holds a line end.
bool isStructural(const Line& line) {
  static constexpr std::string_view openings[] = {"OPCODE: ",  "LEFT:",      "RIGHT:",
                                                  "field: ",   "integer:\t", "floating:\t",
                                                  "string:\t", "(float)"};
  // Blanks inside a literal count as indentation here, so a continuation line is taken for
  // structure only if it has both a multiple of five blanks and one of the openings.
  if (line.indent % step != 0) return false;
  return std::any_of(std::begin(openings), std::end(openings),
                     [&](std::string_view opening) { return startsWith(line.content, opening); });
}

class DumpReader {
 public:
  explicit DumpReader(std::string_view dump) : lines_(splitLines(dump)) {}

  std::optional<DumpNode> tree() {
    std::optional<DumpNode> root = node(0);
    // Lines left over mean that the dump was not understood as a whole, so no partial tree is
    // returned.
    if (!root || at_ != lines_.size()) return std::nullopt;
    return root;
  }

 private:
  bool next(size_t indent, std::string_view opening) const {
    return at_ < lines_.size() && lines_[at_].indent == indent &&
           startsWith(lines_[at_].content, opening);
  }

  // Reads the node that starts at the current line and leaves at_ on the first line after it,
  // which is what lets operation() go on with the next side.
  std::optional<DumpNode> node(size_t indent) {
    if (at_ >= lines_.size() || lines_[at_].indent != indent) return std::nullopt;
    std::string_view content = lines_[at_].content;
    DumpNode result;
    // These two step over their first line themselves, so they are called before at_ moves.
    if (startsWith(content, "OPCODE: ")) return operation(indent, content.substr(8));
    if (startsWith(content, fieldMarker)) return field(indent);
    ++at_;
    if (content == "(float)") {
      result.kind = DumpNode::Kind::conversion;
      result.text = "float";
      std::optional<DumpNode> operand = node(indent + step);
      if (!operand) return std::nullopt;
      result.operands.push_back(std::move(*operand));
      return result;
    }
    size_t tab = content.find('\t');
    std::string_view kind = content.substr(0, tab);
    // A line without a tab is kept whole as the node's text, so unknown content is still shown.
    result.text =
        tab == std::string_view::npos ? std::string(content) : std::string(content.substr(tab + 1));
    if (kind == "integer:") {
      result.kind = DumpNode::Kind::integer;
    } else if (kind == "floating:") {
      result.kind = DumpNode::Kind::floating;
    } else if (kind == "string:") {
      result.kind = DumpNode::Kind::string;
      // A literal's own line ends go into the dump as they are.
      while (at_ < lines_.size() && !isStructural(lines_[at_])) {
        // The blanks were split off as indentation but belong to the literal, so they are put back
        // together with the line end.
        result.text += "\n" + std::string(lines_[at_].indent, ' ');
        result.text += lines_[at_++].content;
      }
    }
    return result;
  }

  std::optional<DumpNode> operation(size_t indent, std::string_view name) {
    DumpNode result;
    result.kind = DumpNode::Kind::operation;
    result.text = name;
    ++at_;
    // A unary operation has only a LEFT side and the loop stops at the missing RIGHT. A missing
    // LEFT stops it at once, which leaves no operands and fails below. So a parsed operation has
    // one or two operands.
    for (std::string_view side : {"LEFT:", "RIGHT:"}) {
      if (!next(indent, side)) break;
      ++at_;
      std::optional<DumpNode> operand = node(indent + step);
      if (!operand) return std::nullopt;
      result.operands.push_back(std::move(*operand));
    }
    if (result.operands.empty()) return std::nullopt;
    return result;
  }

  std::optional<DumpNode> field(size_t indent) {
    DumpNode result;
    result.kind = DumpNode::Kind::field;
    ++at_;
    static constexpr std::string_view pathOpening = "path \"";
    // The closing marker must stand at the indent of the opening one; the indentation of the lines
    // between does not matter.
    while (at_ < lines_.size() && !next(indent, fieldMarker)) {
      std::string_view content = lines_[at_++].content;
      if (result.text.empty() && startsWith(content, pathOpening)) {
        content.remove_prefix(pathOpening.size());
        // From a line such as path "a.b" in class "C" this keeps a.b. Searching from the right
        // lets the path itself contain the closing phrase, and the first non-empty path wins over
        // later ones.
        result.text = content.substr(0, content.rfind("\" in class"));
      }
    }
    // The lines ran out before a closing marker, so the block is cut off.
    if (at_ == lines_.size()) return std::nullopt;
    ++at_;
    return result;
  }

  std::vector<Line> lines_;
  size_t at_ = 0;
};

// ---- what a node stands for -------------------------------------------------

struct OperatorInfo {
  std::string_view name;
  std::string_view symbol;
  std::optional<zzRelatOp> relation;  // of a comparison the key can take
};

// The result points into a static table and stays valid; null means a name not listed. Operators
// without a relation, such as !=, can never claim a key field as a plain comparison.
const OperatorInfo* operatorInfo(std::string_view name) {
  static const OperatorInfo operators[] = {
      {"zqrAddOp", "+", {}},
      {"zqrSubtractOp", "-", {}},
      {"zqrMultiplyOp", "*", {}},
      {"zqrDivideOp", "/", {}},
      {"zqrModulusOp", "%", {}},
      {"zqrLeftShiftOp", "<<", {}},
      {"zqrRightShiftOp", ">>", {}},
      {"zqrLogicalAndOp", "&&", {}},
      {"zqrLogicalOrOp", "||", {}},
      {"zqrLogicalNotOp", "!", {}},
      {"zqrEqualOp", "==", zzEqual},
      {"zqrNotEqualOp", "!=", {}},
      {"zqrLessThanOp", "<", zzLessThan},
      {"zqrLessThanEqualOp", "<=", zzLessThanEqual},
      {"zqrGreaterThanOp", ">", zzGreaterThan},
      {"zqrGreaterThanEqualOp", ">=", zzGreaterThanEqual},
      {"zqrRECompareOp", "=~", {}},
      {"zqrRECompareNoCaseOp", "=~~", {}},
      {"zqrRENotCompareOp", "!~", {}},
      {"zqrRENotCompareNoCaseOp", "!~~", {}},
  };
  for (const OperatorInfo& info : operators)
    if (info.name == name) return &info;
  return nullptr;
}

std::string symbolOf(const DumpNode& node) {
  const OperatorInfo* info = operatorInfo(node.text);
  if (info != nullptr) return std::string(info->symbol);
  if (node.text == "user defined relational operator") return "user operator";
  return node.text;
}

// Swapping the sides of a comparison turns its direction: 5 < x says the same as x > 5. Equality
// reads the same both ways and falls to the default.
zzRelatOp mirrored(zzRelatOp relation) {
  switch (relation) {
    case zzLessThan:
      return zzGreaterThan;
    case zzLessThanEqual:
      return zzGreaterThanEqual;
    case zzGreaterThan:
      return zzLessThan;
    case zzGreaterThanEqual:
      return zzLessThanEqual;
    default:
      return relation;
  }
}

// The attribute a comparison of an attribute with a constant tests, and
// whether the attribute stands on the right.
std::optional<std::pair<std::string, bool>> comparedField(const DumpNode& node) {
  // For x > 5 this gives x and false, for 5 < x it gives x and true; two attributes or two
  // constants give nothing. Conversions are looked through on the constant's side only, so a
  // converted attribute does not count.
  if (node.kind != DumpNode::Kind::operation || node.operands.size() != 2) return std::nullopt;
  auto constant = [](const DumpNode& operand) {
    const DumpNode* n = &operand;
    while (n->kind == DumpNode::Kind::conversion && !n->operands.empty()) n = &n->operands[0];
    return n->kind == DumpNode::Kind::integer || n->kind == DumpNode::Kind::floating ||
           n->kind == DumpNode::Kind::string;
  };
  const DumpNode& left = node.operands[0];
  const DumpNode& right = node.operands[1];
  if (left.kind == DumpNode::Kind::field && constant(right))
    return std::make_pair(left.text, false);
  if (right.kind == DumpNode::Kind::field && constant(left))
    return std::make_pair(right.text, true);
  return std::nullopt;
}

// What the key took from each comparison: the key descends only through
// and, so only comparisons reached through and alone are candidates.  A plain
// comparison claims the fields of its path with its relation; a pattern match
// then claims those of its path that are left (its literal prefix's range).
class KeyAssignment {
 public:
  // Keeps a reference to marks and the addresses of nodes, so both must outlive this object and
  // the tree must not be changed or copied in between.
  KeyAssignment(const DumpNode& root, const KeyMarks& marks) : marks_(marks) {
    collect(root);
    // Plain comparisons go first because a pattern takes any field of its path that is still free,
    // and would otherwise take theirs.
    for (const DumpNode* node : plain_) claim(*node, false);
    for (const DumpNode* node : patterns_) claim(*node, true);
  }
  const std::vector<std::string>* of(const DumpNode& node) const {
    auto found = taken_.find(&node);
    return found == taken_.end() ? nullptr : &found->second;
  }

 private:
  void collect(const DumpNode& node) {
    // Any operator other than && ends the descent, so nothing below || or ! is ever a candidate.
    if (node.kind != DumpNode::Kind::operation) return;
    if (node.text == "zqrLogicalAndOp") {
      for (const DumpNode& operand : node.operands) collect(operand);
      return;
    }
    const OperatorInfo* info = operatorInfo(node.text);
    if (info == nullptr || !comparedField(node)) return;
    if (info->relation) plain_.push_back(&node);
    if (info->name == "zqrRECompareOp") patterns_.push_back(&node);
  }

  void claim(const DumpNode& node, bool pattern) {
    // Dereferencing holds because collect() kept only nodes for which comparedField() has a value.
    auto [path, onRight] = *comparedField(node);
    auto fields = marks_.fields.find(path);
    if (fields == marks_.fields.end()) return;
    std::optional<zzRelatOp> relation = operatorInfo(node.text)->relation;
    for (size_t i = 0; i < fields->second.size(); ++i) {
      const KeyMarks::Field& field = fields->second[i];
      // For 5 < x the relation is mirrored to greater-than before it is compared with the key's
      // field on x. A pattern has no relation, so it must not reach the right-hand branch.
      bool fits = pattern ? true : field.relation == (onRight ? mirrored(*relation) : *relation);
      // The fit is tested before the insert, since a comparison that does not fit must not use up
      // the field. Of two fitting comparisons on one path, the first in tree order gets the field.
      if (!fits || !claimed_.insert({path, i}).second) continue;
      taken_[&node].push_back(field.text);
    }
  }

  const KeyMarks& marks_;
  std::vector<const DumpNode*> plain_, patterns_;
  std::set<std::pair<std::string, size_t>> claimed_;
  std::map<const DumpNode*, std::vector<std::string>> taken_;
};

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const std::string& text : texts)
    joined += (joined.empty() ? "" : std::string(separator)) + text;
  return joined;
}

std::string quoted(std::string_view text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

// The one-line label of a node: the operator, the attribute with its type,
// the constant.
std::string label(const DumpNode& node, uint32_t typeNumber) {
  // Fields are the only kind that use typeNumber, so spelledOut() can pass 0 for a floating
  // constant.
  switch (node.kind) {
    case DumpNode::Kind::operation:
      return symbolOf(node);
    case DumpNode::Kind::field: {
      std::string type = attributeTypeName(typeNumber, node.text);
      return type.empty() ? node.text : node.text + " (" + type + ")";
    }
    case DumpNode::Kind::string:
      return quoted(node.text);
    case DumpNode::Kind::conversion:
      return "as " + node.text;
    case DumpNode::Kind::floating: {
      // The dump writes six decimals; the shortest form reads better.  A
      // literal's own spelling (restoreFloatingLiterals) stays as it is.
      size_t point = node.text.find('.');
      // Six decimals put the point seven characters before the end: 2.500000 has size 8 and point
      // 1, and becomes 2.5. Text of another length after the point is returned unchanged.
      if (point == std::string::npos || node.text.size() - point != 7) return node.text;
      double value = 0;
      auto [end, error] =
          std::from_chars(node.text.data(), node.text.data() + node.text.size(), value);
      if (error != std::errc() || end != node.text.data() + node.text.size()) return node.text;
      char buffer[40];
      // The shortest form may use an exponent: 100000.000000 becomes 1e+05.
      return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    }
    case DumpNode::Kind::integer:
    case DumpNode::Kind::other:
      break;
  }
  return node.text;
}

// The comparisons a node gave the key, and the index they use.
std::string keyNote(const DumpNode& node, const KeyAssignment& key, const KeyMarks& marks) {
  const std::vector<std::string>* taken = key.of(node);
  if (taken == nullptr) return "";
  std::string note = "key: " + join(*taken, ", ");
  // A node with claimed fields is one that comparedField() accepted, so the result is present
  // here.
  std::string path = comparedField(node)->first;
  auto indexed = marks.indexed.find(path);
  // A path without an entry gets no remark on indexes at all; an entry tells by its value whether
  // the index is in use or would only help.
  if (indexed != marks.indexed.end())
    note += indexed->second ? "; index on " + path : "; --index " + path + " would serve it";
  return note;
}

// Writes the node before its operands, two blanks deeper per level, so the left side stands above
// the right one.
void treeLines(const DumpNode& node, size_t depth, const KeyAssignment& key, const KeyMarks& marks,
               uint32_t typeNumber, std::string& out) {
  out.append(2 * depth, ' ');
  out += label(node, typeNumber);
  std::string note = keyNote(node, key, marks);
  if (!note.empty()) out += "    [" + note + "]";
  out += '\n';
  for (const DumpNode& operand : node.operands)
    treeLines(operand, depth + 1, key, marks, typeNumber, out);
}

// Quotes and backslashes are escaped and a line end becomes the two characters \n, which DOT shows
// as a line break; this is how the note gets its own line below the label.
std::string dotString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

size_t dotNodes(const DumpNode& node, const KeyAssignment& key, const KeyMarks& marks,
                uint32_t typeNumber, size_t& next, std::string& out) {
  // The number is taken before the operands are visited, and next is shared by the whole
  // recursion, so numbers are unique: a root with two leaves is n0, with n1 and n2 below it.
  size_t id = next++;
  std::string text = label(node, typeNumber);
  std::string note = keyNote(node, key, marks);
  out +=
      "  n" + std::to_string(id) + " [label=" + dotString(note.empty() ? text : text + "\n" + note);
  if (node.kind != DumpNode::Kind::operation) out += ", shape=box";
  if (!note.empty()) {
    // Relies on the wording that keyNote() writes; change the two together, or served nodes lose
    // their colour.
    bool served = note.find("; index on ") != std::string::npos;
    out += served ? ", style=\"bold,filled\", fillcolor=palegreen" : ", style=bold, color=blue";
  }
  out += "];\n";
  for (const DumpNode& operand : node.operands) {
    // The child writes its own line during the call, so the edge after it joins two nodes already
    // declared.
    size_t child = dotNodes(operand, key, marks, typeNumber, next, out);
    out += "  n" + std::to_string(id) + " -> n" + std::to_string(child) + ";\n";
  }
  return id;
}

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The cast in these tests matters because the character functions are undefined for negative
// values. Since names take in digits, points and hyphens, x1.5 and a-1.5 are each passed over as
// one name and yield no literal.
bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' ||
         c == '[' || c == ']' || c == '-';
}

// The floating literals of a predicate in the order they appear, read as the
// lexer reads them: outside string and character literals and names, digits
// with a decimal point.
std::vector<std::string> floatingLiterals(std::string_view text) {
  std::vector<std::string> literals;
  size_t i = 0;
  auto isDigit = [&](size_t at) {
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      // An escaped quote does not end the string, so digits after it are still skipped as text.
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') ++i;
      ++i;
    } else if (c == '\'') {
      // Steps over the whole literal: three characters for 'a', four for one with a backslash such
      // as '\n'.
      i += text.substr(i + 1, 1) == "\\" ? 4 : 3;
    } else if (isNameStart(c)) {
      while (i < text.size() && isNameCharacter(text[i])) ++i;
    } else if (isDigit(i)) {
      size_t start = i;
      // Hexadecimal digits are skipped as a unit, so that 0x1F does not leave a rest to be read as
      // a number or a name.
      bool hexadecimal =
          c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X');
      if (hexadecimal) {
        for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));) ++i;
        continue;
      }
      while (isDigit(i)) ++i;
      // A point alone is enough, so 3. counts as a literal while 12 does not. Digits that follow a
      // point without digits before it, as in .5, are not collected.
      if (i < text.size() && text[i] == '.') {
        for (++i; isDigit(i);) ++i;
        literals.emplace_back(text.substr(start, i - start));
      }
    } else {
      ++i;
    }
  }
  return literals;
}

// Visits left operands before right ones, which is the order of the constants in the predicate's
// text; restoreFloatingLiterals() pairs the two lists by position.
void floatingNodes(DumpNode& node, std::vector<DumpNode*>& nodes) {
  if (node.kind == DumpNode::Kind::floating) nodes.push_back(&node);
  for (DumpNode& operand : node.operands) floatingNodes(operand, nodes);
}

// The literal as the dump writes it ("%lf").
std::string dumpForm(const std::string& literal) {
  double value = 0;
  std::from_chars(literal.data(), literal.data() + literal.size(), value);
  // The largest double needs 309 digits before the point, so with six decimals, the point and the
  // end mark it fits.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%lf", value);
  return buffer;
}

}  // namespace

void restoreFloatingLiterals(DumpNode& root, std::string_view predicate) {
  std::vector<DumpNode*> nodes;
  floatingNodes(root, nodes);
  std::vector<std::string> literals = floatingLiterals(predicate);
  // With different counts the pairing by position would be guesswork, so every node keeps its
  // text.
  if (nodes.size() != literals.size()) return;
  for (size_t i = 0; i < nodes.size(); ++i) {
    std::string& shown = nodes[i]->text;
    // The collected literals never include a sign, so it is taken from the dump and put in front
    // for both the comparison and the new text.
    bool negative = !shown.empty() && shown[0] == '-';
    std::string literal = (negative ? "-" : "") + literals[i];
    // Replaces only where the literal prints as the node shows: 2.50 prints as 2.500000, so a node
    // with -2.500000 becomes -2.50. A pair that does not match stays as dumped.
    if ((negative ? "-" : "") + dumpForm(literals[i]) == shown) shown = literal;
  }
}

// Moves the lines inside each field block so that they start one step right of its marker and keep
// their indentation relative to each other. The markers and the lines outside stay where they are.
std::string alignFieldLines(std::string_view dump) {
  std::string out;
  bool inField = false;
  size_t fieldIndent = 0;
  size_t firstIndent = SIZE_MAX;  // of the first line inside the field
  for (const Line& line : splitLines(dump)) {
    size_t indent = line.indent;
    if (startsWith(line.content, fieldMarker)) {
      inField = !inField;
      fieldIndent = indent;
      firstIndent = SIZE_MAX;
    } else if (inField) {
      firstIndent = std::min(firstIndent, indent);
      // With the marker at 10 and inner lines at 12 and 17, the lines move to 15 and 20. A line
      // further left than those before it becomes the new base, which keeps the subtraction from
      // going below zero.
      indent = fieldIndent + step + (indent - firstIndent);
    }
    out.append(indent, ' ');
    out.append(line.content);
    out.push_back('\n');
  }
  return out;
}

// The nodes own their texts, so the result does not depend on the dump staying alive.
std::optional<DumpNode> parseTreeDump(std::string_view dump) { return DumpReader(dump).tree(); }

// Conversions are dropped and nested operations put in parentheses, as in (a > 1) && (b < 2), so
// the grouping shows without knowing precedences. An operation must have one or two operands,
// which parsed trees guarantee.
std::string spelledOut(const DumpNode& node) {
  switch (node.kind) {
    case DumpNode::Kind::string:
      return quoted(node.text);
    case DumpNode::Kind::conversion:
      return node.operands.empty() ? node.text : spelledOut(node.operands[0]);
    case DumpNode::Kind::floating:
      return label(node, 0);
    case DumpNode::Kind::operation:
      break;
    default:
      return node.text;
  }
  auto operand = [](const DumpNode& n) {
    std::string text = spelledOut(n);
    return n.kind == DumpNode::Kind::operation ? "(" + text + ")" : text;
  };
  if (node.operands.size() == 1) return symbolOf(node) + operand(node.operands[0]);
  return operand(node.operands[0]) + " " + symbolOf(node) + " " + operand(node.operands[1]);
}

// A null key gives empty marks, and the tree is then rendered without notes.
KeyMarks keyMarks(const zzLookupKey* key, uint32_t typeNumber, bool served) {
  KeyMarks marks;
  if (key == nullptr) return marks;
  const zk::Store& store = zk::Store::instance();
  for (const zzLookupFieldBase* field : keyFields(*key)) {
    // One path can hold several fields, such as a lower and an upper bound; their order here gives
    // the positions that KeyAssignment claims.
    marks.fields[field->getPath()].push_back(
        KeyMarks::Field{field->getRelatOp(), describeField(*field, typeNumber)});
    // An existing index is marked with served; a path without one but with a slot in the store is
    // marked false, which leads to the --index hint. Other paths get no entry.
    if (store.hasIndex(typeNumber, field->getPath()))
      marks.indexed[field->getPath()] = served;
    else if (store.slot(typeNumber, field->getPath()))
      marks.indexed[field->getPath()] = false;
  }
  return marks;
}

std::string renderTree(const DumpNode& root, const KeyMarks& marks, uint32_t typeNumber) {
  // The assignment is looked up by node address, so the rendering must walk this same root and not
  // a copy.
  KeyAssignment key(root, marks);
  std::string out;
  treeLines(root, 0, key, marks, typeNumber, out);
  return out;
}

std::string renderDot(const DumpNode& root, const KeyMarks& marks, uint32_t typeNumber) {
  KeyAssignment key(root, marks);
  std::string out = "digraph predicate {\n  node [fontname=\"monospace\"];\n";
  // Numbering starts anew for each graph, so the same tree yields the same node names.
  size_t next = 0;
  dotNodes(root, key, marks, typeNumber, next, out);
  return out + "}\n";
}

}  // namespace zqrtool

/*
 * Answers each question about a Shape with one recursive walk over its node tree, which changes
 * nothing and follows the members in their stored order. The public functions start a helper at
 * the root, which is never reported itself, and most helpers append to a vector handed down the
 * recursion. An array takes no level of its own in those walks: valueNode steps from it to its
 * element. The walks for the schema and for long paths pass over attributes that are not stored,
 * while those for renames and unmatched declarations visit them too.
 */
#include "shapereport.h"

namespace zqrtool {
namespace {

// The root's path is empty, so its members get no leading dot: "zip" under "" stays "zip", under
// "address" it becomes "address.zip".
std::string join(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "." + name;
}

// The node that holds an attribute's values: an array's element, or itself.
const ShapeNode& valueNode(const ShapeNode& node) {
  return node.kind() == ShapeNode::Kind::array && node.element() != nullptr ? *node.element()
                                                                            : node;
}

// storedType() may be nullopt, so dereferencing it relies on the isStored() test having skipped
// such members first.
void collectSchema(const ShapeNode& object, std::vector<SchemaEntry>& entries) {
  for (const auto& member : object.members()) {
    if (!member->isStored()) continue;
    const ShapeNode& value = valueNode(*member);
    if (value.kind() == ShapeNode::Kind::object)
      collectSchema(value, entries);
    else
      entries.push_back(SchemaEntry{value.path(), *value.storedType()});
  }
}

// Full paths are compared, not single names, so a renamed object brings its members along: if "a
// b" became a_b, then "a b.zip" is listed against a_b.zip as well, after its parent.
void collectRenames(const ShapeNode& object, const std::string& sourcePath,
                    std::vector<Rename>& renames) {
  for (const auto& member : object.members()) {
    std::string source = join(sourcePath, member->sourceName());
    if (source != member->path()) renames.push_back(Rename{source, member->path()});
    collectRenames(valueNode(*member), source, renames);
  }
}

void collectDeclaredLeaves(const ShapeNode& node, std::vector<std::string>& paths) {
  if (node.declared()) paths.push_back(node.path());
  for (const auto& member : valueNode(node).members()) collectDeclaredLeaves(*member, paths);
}

void collectUnmatched(const ShapeNode& object, std::vector<std::string>& paths) {
  for (const auto& member : object.members()) {
    // Below an unclaimed node nothing can have matched, so its declared leaves are all listed. A
    // claimed node is searched further: with address matched but address.zip not, only address.zip
    // is reported.
    if (member->fromSchema() && !member->claimed())
      collectDeclaredLeaves(*member, paths);
    else
      collectUnmatched(valueNode(*member), paths);
  }
}

// The reported path carries no index although the length counts one: an array path two characters
// short of longestNameablePath is listed, because [0] takes it one over.
void collectLong(const ShapeNode& object, std::vector<std::string>& paths) {
  for (const auto& member : object.members()) {
    if (!member->isStored()) continue;
    const ShapeNode& value = valueNode(*member);
    // An element is named with its index, [0] at the shortest.
    size_t length = member->path().size() + (&value != member.get() ? 3 : 0);
    if (value.kind() == ShapeNode::Kind::object)
      collectLong(value, paths);
    else if (length > longestNameablePath)
      paths.push_back(member->path());
  }
}

const ShapeNode* firstUndeclared(const ShapeNode& object) {
  for (const auto& member : object.members()) {
    if (!member->isStored()) continue;
    // Tested before declared(), since a type declared for the elements leaves the array's length
    // open.
    if (member->kind() == ShapeNode::Kind::array) return member.get();
    if (member->kind() == ShapeNode::Kind::object) {
      if (const ShapeNode* inner = firstUndeclared(*member)) return inner;
    } else if (!member->declared()) {
      return member.get();
    }
  }
  return nullptr;
}

}  // namespace

std::optional<LoadError> undeclaredAttribute(const Shape& shape) {
  const ShapeNode* node = firstUndeclared(shape.root());
  if (node == nullptr) return std::nullopt;
  bool array = node->kind() == ShapeNode::Kind::array;
  std::string problem = "attribute " + node->path() +
                        (array ? " is an array, whose length only all records settle"
                               : " is not declared by the schema") +
                        "; a query that streams loads the declared attributes alone (" +
                        (array ? "" : "declare it, or ") +
                        "give --no-stream to load all records first)";
  return LoadError{"", node->firstLine(), problem};
}

std::vector<SchemaEntry> schemaOf(const Shape& shape) {
  std::vector<SchemaEntry> entries;
  collectSchema(shape.root(), entries);
  return entries;
}

std::vector<Rename> renamesOf(const Shape& shape) {
  std::vector<Rename> renames;
  collectRenames(shape.root(), "", renames);
  return renames;
}

std::vector<std::string> unmatchedDeclarations(const Shape& shape) {
  std::vector<std::string> paths;
  collectUnmatched(shape.root(), paths);
  return paths;
}

std::vector<std::string> unnameablePaths(const Shape& shape) {
  std::vector<std::string> paths;
  collectLong(shape.root(), paths);
  return paths;
}

}  // namespace zqrtool

/*
 * Walks a shape tree and builds a tree of write nodes parallel to it, extending the attribute path
 * on the way down and resolving it to a slot at each stored leaf. One leaf without a slot ends the
 * walk and leaves no plan.
 */
#include "writeplan.h"

#include <string>

namespace zqrtool {
namespace {

bool plan(const ShapeNode& shape, const zk::Store& store, uint32_t typeNumber,
          const std::string& path, WriteNode& node) {
  node.shape = &shape;
  // Success with an empty node: its isStored() is false, yet it keeps its position, so members
  // still match shape.members() by index.
  if (!shape.isStored()) return true;
  switch (shape.kind()) {
    case ShapeNode::Kind::object:
      node.members.resize(shape.members().size());
      for (size_t i = 0; i < shape.members().size(); ++i) {
        const ShapeNode& member = *shape.members()[i];
        std::string memberPath = path.empty() ? member.name() : path + "." + member.name();
        if (!plan(member, store, typeNumber, memberPath, node.members[i])) return false;
      }
      return true;
    case ShapeNode::Kind::array:
      node.elements.resize(shape.longestArray());
      for (uint32_t i = 0; i < shape.longestArray(); ++i) {
        std::string elementPath = path + "[" + std::to_string(i) + "]";
        // All elements share one shape and differ only in their path, such as a[0] and a[1].
        if (!plan(*shape.element(), store, typeNumber, elementPath, node.elements[i])) return false;
      }
      return true;
    default:
      node.type = shape.storedType();
      node.slot = store.slot(typeNumber, path);
      return node.slot.has_value();
  }
}

}  // namespace

std::optional<WriteNode> makeWritePlan(const Shape& shape, const zk::Store& store,
                                       uint32_t typeNumber) {
  WriteNode root;
  if (!plan(shape.root(), store, typeNumber, "", root)) return std::nullopt;
  return root;
}

}  // namespace zqrtool

// Where each attribute of a Shape lies in the objects of its root class: the
// kernel's slots, resolved once, through which the second loading pass writes
// every value without looking up a path.
#pragma once

#include <optional>
#include <vector>

#include "shape.h"
#include "zkernel/store.h"

namespace zqrtool {

struct WriteNode {
  const ShapeNode* shape = nullptr;
  std::optional<zk::Slot> slot;     // a stored number, boolean or text
  std::vector<WriteNode> members;   // of an object, in the order of shape->members()
  std::vector<WriteNode> elements;  // of an array, one per index
  std::optional<ColumnType> type;   // of a slot

  bool isStored() const { return slot.has_value() || !members.empty() || !elements.empty(); }
};

// The plan for the root class; nullopt when the store cannot resolve a path
// of the shape (which would be a fault of the class definition).
std::optional<WriteNode> makeWritePlan(const Shape& shape, const zk::Store& store,
                                       uint32_t typeNumber);

}  // namespace zqrtool

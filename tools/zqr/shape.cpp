/*
 * Works out from the values of a load which type and array length its attributes need, and defines
 * the store's classes from that. A Shape holds a tree of nodes: member and array lead to the node
 * for a place in the data, and number, text, boolean and object report what was found there,
 * either checking it against a declared type or widening what the node has seen. Shapes gathered
 * apart are merged by absorb, which replays one into the other. defineClasses belongs after all of
 * this, because it fixes types and array lengths from what the nodes hold by then.
 */
#include "shape.h"

#include <charconv>
#include <limits>
#include <utility>

namespace zqrtool {
namespace {

std::string_view kindName(ShapeNode::Kind kind) {
  switch (kind) {
    case ShapeNode::Kind::number:
      return "a number";
    case ShapeNode::Kind::text:
      return "a string";
    case ShapeNode::Kind::boolean:
      return "a boolean";
    case ShapeNode::Kind::object:
      return "an object";
    case ShapeNode::Kind::array:
      return "an array";
    default:
      return "nothing";
  }
}

ShapeNode::Kind kindOf(ColumnType type) {
  if (isText(type)) return ShapeNode::Kind::text;
  if (type == ColumnType::boolean) return ShapeNode::Kind::boolean;
  return ShapeNode::Kind::number;
}

std::string childPath(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : parent + "." + std::string(name);
}

}  // namespace

// A declared type wins over anything seen. Otherwise 5 and -1 give int64, 9223372036854775808
// alone gives uint64, and the same number beside -1 gives float64. Objects, arrays and nodes that
// never got a value have no type of their own.
std::optional<ColumnType> ShapeNode::storedType() const {
  if (declared_) return declared_;
  switch (kind_) {
    case Kind::number:
      // An unsigned number above the signed range next to a negative one fits
      // no integer type.
      if (sawFloating_ || (sawNegative_ && sawAboveInt64_)) return ColumnType::float64;
      return sawAboveInt64_ ? ColumnType::uint64 : ColumnType::int64;
    case Kind::text:
      return ColumnType::string;
    case Kind::boolean:
      return ColumnType::boolean;
    default:
      return std::nullopt;
  }
}

// Decides whether a node becomes an attribute at all. An object needs a stored member at some
// depth, and an array that was empty in every record is left out. A declared value is stored even
// if the data never mention it. defineObject skips the rest, which is what lets attributeOf rely
// on a type being there.
bool ShapeNode::isStored() const {
  switch (kind_) {
    case Kind::object:
      for (const auto& member : members_)
        if (member->isStored()) return true;
      return false;
    case Kind::array:
      return longestArray_ > 0 && element_ != nullptr && element_->isStored();
    default:
      return storedType().has_value();
  }
}

// The declared nodes are made before any data is read, so they precede the attributes that only
// the data bring.
Shape::Shape(std::string file, const DeclaredTypes& declared)
    : file_(std::move(file)), declared_(declared) {
  root_.kind_ = ShapeNode::Kind::object;
  for (const auto& [path, type] : declared) declarePath(path);
}

// Walks the path from the root, making the nodes that are missing. For "address.zip" the first
// round finds or makes address and marks it an object, and the second makes zip and gives it the
// declared type. Nodes made here stay unclaimed, with no line, until the data reach them.
ShapeNode& Shape::declarePath(std::string_view path) {
  ShapeNode* node = &root_;
  for (;;) {
    size_t dot = path.find('.');
    std::string_view name = path.substr(0, dot);
    size_t index = node->memberIndex(name);
    ShapeNode* child = nullptr;
    if (index != ShapeNode::npos) {
      child = node->members_[index].get();
    } else {
      auto made = std::make_unique<ShapeNode>(std::string(name), childPath(node->path_, name));
      child = made.get();
      child->fromSchema_ = true;
      node->attributeNames_.insert(child->name_);
      node->membersByName_.emplace(child->name_, node->members_.size());
      node->members_.push_back(std::move(made));
    }
    if (dot == std::string_view::npos) {
      auto type = declared_.find(child->path_);
      if (type != declared_.end()) {
        child->declared_ = type->second;
        child->kind_ = kindOf(type->second);
      }
      return *child;
    }
    // This replaces a kind set earlier, so a path declared as a value must not also have declared
    // members; readSchemaFile checks for that.
    child->kind_ = ShapeNode::Kind::object;
    node = child;
    path.remove_prefix(dot + 1);
  }
}

bool Shape::fail(size_t line, std::string problem) {
  error_ = LoadError{file_, line, std::move(problem)};
  return false;
}

bool Shape::settle(ShapeNode& node, ShapeNode::Kind kind, size_t line) {
  if (node.kind_ == ShapeNode::Kind::unknown) node.kind_ = kind;
  if (node.kind_ != kind) {
    std::string before = node.kindLine_ != 0 ? "in line " + std::to_string(node.kindLine_)
                                             : std::string("in the schema");
    return fail(line, "attribute " + node.path_ + " is " + std::string(kindName(kind)) +
                          " here but " + std::string(kindName(node.kind_)) + " " + before);
  }
  if (node.kindLine_ == 0) node.kindLine_ = line;
  return true;
}

// Declared nodes bypass settle, so the first line with a value is noted here; absorbNode takes a
// node without one as empty.
bool Shape::declaredFits(ShapeNode& node, bool fits, size_t line) {
  if (fits && node.kindLine_ == 0) node.kindLine_ = line;
  return fits;
}

// Reads the declared type unchecked, so it may be called only for a declared node.
bool Shape::misfit(const ShapeNode& node, std::string_view value, size_t line) {
  return fail(line, "value " + std::string(value) + " does not fit the type " +
                        std::string(columnTypeName(*node.declared_)) + " of attribute " +
                        node.path_);
}

// The message of a value that does not fit is made only when one does not:
// formatting every value of a load would cost more than checking it.
bool Shape::number(ShapeNode& node, int64_t value, size_t line) {
  if (node.declared_)
    return declaredFits(node, fitsSigned(*node.declared_, value), line) ||
           misfit(node, std::to_string(value), line);
  // These flags are only ever raised, so the type storedType picks does not depend on the order of
  // the values.
  if (value < 0) node.sawNegative_ = true;
  return settle(node, ShapeNode::Kind::number, line);
}

bool Shape::number(ShapeNode& node, uint64_t value, size_t line) {
  if (node.declared_)
    return declaredFits(node, fitsUnsigned(*node.declared_, value), line) ||
           misfit(node, std::to_string(value), line);
  // 9223372036854775807 still fits int64 and leaves the flag alone; one more raises it.
  if (!std::in_range<int64_t>(value)) node.sawAboveInt64_ = true;
  return settle(node, ShapeNode::Kind::number, line);
}

bool Shape::number(ShapeNode& node, double value, size_t line) {
  if (node.declared_) {
    if (declaredFits(node, fitsFloating(*node.declared_, value), line)) return true;
    // The shortest form of a double takes at most 24 characters, so 32 are enough. to_chars writes
    // no terminating NUL, hence the view with an explicit length.
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return misfit(node, std::string_view(buffer, static_cast<size_t>(written.ptr - buffer)), line);
  }
  // One floating value is enough to make the whole attribute float64.
  node.sawFloating_ = true;
  return settle(node, ShapeNode::Kind::number, line);
}

// An undeclared text is measured as a plain string, whose bytes are not checked for valid UTF-8;
// the other text types need that check before their units are counted.
bool Shape::text(ShapeNode& node, std::string_view utf8, size_t line) {
  ColumnType width = node.declared_.value_or(ColumnType::string);
  if (node.declared_ && !declaredFits(node, isText(width), line))
    return misfit(node, "\"" + std::string(utf8.substr(0, 40)) + "\"", line);
  if (!node.declared_ && !settle(node, ShapeNode::Kind::text, line)) return false;
  // The store keeps texts NUL-terminated, and converts wide ones from UTF-8.
  if (utf8.find('\0') != std::string_view::npos)
    return fail(line, "attribute " + node.path_ + " holds a text with a NUL character");
  if (width != ColumnType::string && !isValidUtf8(utf8))
    return fail(line, "attribute " + node.path_ + " holds a text that is not valid UTF-8, which " +
                          std::string(columnTypeName(width)) + " needs");
  uint32_t units = textUnits(width, utf8);
  // The longest text that passes has 4294967293 units.
  if (units >= std::numeric_limits<uint32_t>::max() - 1) return fail(line, "text too long");
  node.longestText_ = std::max(node.longestText_, units);
  return true;
}

bool Shape::boolean(ShapeNode& node, size_t line) {
  if (node.declared_)
    return declaredFits(node, *node.declared_ == ColumnType::boolean, line) ||
           misfit(node, "true/false", line);
  return settle(node, ShapeNode::Kind::boolean, line);
}

bool Shape::declare(ShapeNode& node, ColumnType type) {
  if (node.kind_ == ShapeNode::Kind::object || node.kind_ == ShapeNode::Kind::array)
    return fail(0,
                "attribute " + node.path_ + " holds values, but the schema declares members of it");
  // From here on storedType returns this type, whatever earlier values left in the flags.
  node.declared_ = type;
  node.kind_ = kindOf(type);
  return true;
}

bool Shape::object(ShapeNode& node, size_t line) {
  if (node.declared_)
    return fail(line, "attribute " + node.path_ + " holds an object but is declared " +
                          std::string(columnTypeName(*node.declared_)));
  return settle(node, ShapeNode::Kind::object, line);
}

// Finds or makes the node for a name as the data spell it. membersByName_ is keyed by that
// spelling, except for schema nodes not yet claimed, which are keyed by their attribute name. The
// returned pointer stays valid as members are added, since each node is allocated on its own.
ShapeNode* Shape::member(ShapeNode& object, std::string_view name) {
  size_t index = object.memberIndex(name);
  if (index != ShapeNode::npos) {
    ShapeNode* found = object.members_[index].get();
    found->claimed_ = true;
    return found;
  }
  // The callback tells which attribute names are taken. Suppose the schema declares zip_code and
  // the data's "zip code" maps to it: the name counts as free, and the declared node is claimed
  // below. If the data also hold a "zip_code", the name is then taken and another must be found.
  std::string attribute = attributeNameFor(name, [&](const std::string& candidate) {
    if (object.attributeNames_.count(candidate) == 0) return false;
    // A name the schema declared is the data's to claim once.
    size_t declaredAt = object.memberIndex(candidate);
    return declaredAt == ShapeNode::npos || !object.members_[declaredAt]->fromSchema_ ||
           object.members_[declaredAt]->claimed_;
  });
  if (size_t declaredAt = object.memberIndex(attribute); declaredAt != ShapeNode::npos &&
                                                         object.members_[declaredAt]->fromSchema_ &&
                                                         !object.members_[declaredAt]->claimed_) {
    ShapeNode* declared = object.members_[declaredAt].get();
    declared->claimed_ = true;
    declared->sourceName_ = std::string(name);
    // The entry moves to the data's spelling, so the next record finds the node in the first
    // lookup. The index stays right because the node keeps its place in members_.
    object.membersByName_.erase(attribute);
    object.membersByName_.emplace(declared->sourceName_, declaredAt);
    return declared;
  }
  auto made = std::make_unique<ShapeNode>(attribute, childPath(object.path_, attribute));
  ShapeNode* child = made.get();
  child->sourceName_ = std::string(name);
  child->claimed_ = true;
  auto type = declared_.find(child->path_);
  if (type != declared_.end()) {
    child->declared_ = type->second;
    child->kind_ = kindOf(type->second);
  }
  object.attributeNames_.insert(child->name_);
  object.membersByName_.emplace(child->sourceName_, object.members_.size());
  object.members_.push_back(std::move(made));
  return child;
}

// Returns the one node that stands for all elements of the array, to which the caller reports each
// element, or null with the error set.
ShapeNode* Shape::array(ShapeNode& node, size_t length, size_t line) {
  if (node.isElement_) {
    fail(line, "arrays of arrays are not supported (" + node.path_ + ")");
    return nullptr;
  }
  // Only a node that has held no value yet can turn into an array. One that already held a number,
  // say, skips this block and fails in settle with both lines named.
  if (node.element_ == nullptr && node.kind_ != ShapeNode::Kind::array &&
      (node.kindLine_ == 0 || node.kind_ == ShapeNode::Kind::unknown)) {
    // A declared path names the elements of an array: what the schema made for
    // the path moves down to the element.
    auto element = std::make_unique<ShapeNode>("", node.path_);
    // With {"tags": "string16"} and the data ["a", "b"], tags becomes an array and its element
    // carries string16, so each text is checked against it.
    element->declared_ = node.declared_;
    element->fromSchema_ = node.fromSchema_;
    element->isElement_ = true;
    if (node.declared_) element->kind_ = node.kind_;
    // Members declared under the path describe the objects inside the array, so they move to the
    // element as well.
    if (node.kind_ == ShapeNode::Kind::object && node.fromSchema_) {
      element->kind_ = ShapeNode::Kind::object;
      element->members_ = std::move(node.members_);
      element->membersByName_ = std::move(node.membersByName_);
      node.members_.clear();
      node.membersByName_.clear();
    }
    // The array itself must not keep the type, or its node would still pass for a declared single
    // value.
    node.declared_.reset();
    node.kind_ = ShapeNode::Kind::array;
    node.element_ = std::move(element);
  }
  if (!settle(node, ShapeNode::Kind::array, line)) return nullptr;
  if (length > std::numeric_limits<uint32_t>::max()) {
    fail(line, "array " + node.path_ + " is too long");
    return nullptr;
  }
  // Records may hold arrays of different lengths; attributeOf gives the attribute the longest one.
  node.longestArray_ = std::max(node.longestArray_, static_cast<uint32_t>(length));
  return node.element_.get();
}

// The map receives, for each node visited in the other shape, the node here that took over its
// values. Returns false with the error set when the two disagree.
bool Shape::absorb(const Shape& other, NodeMap& map) {
  map[&other.root_] = &root_;
  return absorbMembers(root_, other.root_, map);
}

bool Shape::absorbMembers(ShapeNode& into, const ShapeNode& from, NodeMap& map) {
  // In the other shape's order of first sight, so that names map as they
  // would have read one after another.
  for (const auto& member : from.members_) {
    if (!member->claimed_) continue;  // made for the schema, never seen there
    // Going through member applies the naming rules again, so a name may map to a different
    // attribute here than it did there. The this-> is needed because the loop variable hides the
    // method.
    ShapeNode* target = this->member(into, member->sourceName_);
    if (!absorbNode(*target, *member, map)) return false;
  }
  return true;
}

// Replays what the other node saw as if it were read here, at the line where that node first held
// a value, so a conflict is reported with that line.
bool Shape::absorbNode(ShapeNode& into, const ShapeNode& from, NodeMap& map) {
  map[&from] = &into;
  if (from.kindLine_ == 0) return true;  // the other records held no value here
  switch (from.kind_) {
    case ShapeNode::Kind::object:
      return object(into, from.kindLine_) && absorbMembers(into, from, map);
    case ShapeNode::Kind::array: {
      ShapeNode* element = array(into, from.longestArray_, from.kindLine_);
      return element != nullptr && from.element_ != nullptr &&
             absorbNode(*element, *from.element_, map);
    }
    case ShapeNode::Kind::unknown:
      return true;
    default:
      break;
  }
  // The other shape checked its values against the declared type already.
  if (!into.declared_ && !settle(into, from.kind_, from.kindLine_)) return false;
  // A declared node skipped settle above, so its line is set here.
  if (into.kindLine_ == 0) into.kindLine_ = from.kindLine_;
  // One shape may have seen only -1 and the other only 18446744073709551615. Each alone fits an
  // integer type, but with the flags joined storedType gives float64, as one pass over all records
  // would.
  into.sawFloating_ |= from.sawFloating_;
  into.sawNegative_ |= from.sawNegative_;
  into.sawAboveInt64_ |= from.sawAboveInt64_;
  into.longestText_ = std::max(into.longestText_, from.longestText_);
  return true;
}

uint32_t Shape::defineClasses(zk::Store& store, const std::string& className) {
  return defineObject(store, root_, className);
}

// Embedded classes are defined before the class that holds them, because the attribute needs their
// type number. 0 means failure at every level, and the innermost call has set the error by then.
uint32_t Shape::defineObject(zk::Store& store, const ShapeNode& node,
                             const std::string& className) {
  std::vector<zk::Attribute> attributes;
  for (const auto& member : node.members_) {
    if (!member->isStored()) continue;
    zk::Attribute attribute;
    if (!attributeOf(store, *member, className, attribute)) return 0;
    attributes.push_back(std::move(attribute));
  }
  uint32_t typeNumber = store.defineClass(className, attributes);
  if (typeNumber == 0) {
    std::string what = node.path_.empty() ? "the records" : "attribute " + node.path_;
    fail(0, "the store cannot hold " + what + " (layout too large)");
  }
  return typeNumber;
}

// For records of class Order whose items arrays hold at most 3 objects, this defines the class
// Order::items and gives the attribute length 3 with that class as its target.
bool Shape::attributeOf(zk::Store& store, const ShapeNode& node, const std::string& className,
                        zk::Attribute& attribute) {
  attribute.name = node.name_;
  const ShapeNode* value = &node;
  if (node.kind_ == ShapeNode::Kind::array) {
    attribute.arrayLength = node.longestArray_;
    value = node.element_.get();
  }
  if (value->kind_ == ShapeNode::Kind::object) {
    uint32_t embedded = defineObject(store, *value, className + "::" + node.name_);
    if (embedded == 0) return false;
    attribute.type = ztiEmbedded;
    attribute.targetType = embedded;
    return true;
  }
  // The type is read without a check, which holds because defineObject passes only members that
  // isStored accepted.
  ColumnType type = *value->storedType();
  attribute.type = baseTypeOf(type);
  if (isText(type)) attribute.stringLength = zk::anyTextLength;  // each text costs its own length
  return true;
}

}  // namespace zqrtool

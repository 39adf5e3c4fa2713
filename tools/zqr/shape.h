// What the attributes of the records hold, gathered over all records before
// anything is stored, and the classes of the kernel's store made from it.
//
// The loaders walk every record and tell a Shape what each attribute path
// held; the Shape settles each attribute's type (the widest number seen, the
// longest text, the longest array) or a type that a schema declared, and
// reports values that contradict one another or their declared type.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "columntype.h"
#include "loaderror.h"
#include "namemap.h"
#include "zkernel/store.h"

namespace zqrtool {

// Attribute paths mapped to declared types ("address.zip" -> string).  For an
// array the path names its elements: "tags" for the texts of tags[i],
// "items.price" for the price of each items[i].
using DeclaredTypes = std::map<std::string, ColumnType, std::less<>>;

class ShapeNode {
 public:
  enum class Kind { unknown, number, text, boolean, object, array };

  ShapeNode(std::string name, std::string path)
      : name_(std::move(name)), sourceName_(name_), path_(std::move(path)) {}

  const std::string& name() const { return name_; }              // the attribute name
  const std::string& sourceName() const { return sourceName_; }  // as the data spells it
  const std::string& path() const { return path_; }
  Kind kind() const { return kind_; }
  const std::optional<ColumnType>& declared() const { return declared_; }
  const std::vector<std::unique_ptr<ShapeNode>>& members() const { return members_; }
  const ShapeNode* element() const { return element_.get(); }
  uint32_t longestArray() const { return longestArray_; }
  // The line of the record that first showed what the attribute holds (0: none did).
  size_t firstLine() const { return kindLine_; }
  // Made for a path of the schema; claimed once a name of the data matched it.
  bool fromSchema() const { return fromSchema_; }
  bool claimed() const { return claimed_; }
  // The index of the member that the data calls name in members(), or npos.
  size_t memberIndex(std::string_view name) const {
    auto found = membersByName_.find(name);
    return found == membersByName_.end() ? npos : found->second;
  }
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The type the attribute is stored with; nullopt for an attribute that
  // never held a value (nor was declared), or an empty object or array,
  // which the store leaves out.
  std::optional<ColumnType> storedType() const;
  bool isStored() const;

 private:
  friend class Shape;

  std::string name_;
  std::string sourceName_;
  std::string path_;
  Kind kind_ = Kind::unknown;
  size_t kindLine_ = 0;      // the record that first showed the kind
  bool fromSchema_ = false;  // made for a declared path before any record was seen
  bool isElement_ = false;   // the elements of an array
  std::optional<ColumnType> declared_;
  bool sawFloating_ = false;
  bool sawNegative_ = false;
  bool sawAboveInt64_ = false;
  uint32_t longestText_ = 0;
  std::vector<std::unique_ptr<ShapeNode>> members_;           // in the order first seen
  std::map<std::string, size_t, std::less<>> membersByName_;  // source name -> index into members_
  std::set<std::string, std::less<>> attributeNames_;         // of the members, once mapped
  bool claimed_ = false;  // a node the schema made has been matched by a name of the data
  std::unique_ptr<ShapeNode> element_;
  uint32_t longestArray_ = 0;
};

class Shape {
 public:
  // Every declared path becomes an attribute, even if no record holds it.
  Shape(std::string file, const DeclaredTypes& declared);

  ShapeNode& root() { return root_; }
  const ShapeNode& root() const { return root_; }
  const LoadError& error() const { return error_; }

  // What the record at line held at node.  Each returns false, with error()
  // set, when the value contradicts what the attribute held before or its
  // declared type.
  bool number(ShapeNode& node, int64_t value, size_t line);
  bool number(ShapeNode& node, uint64_t value, size_t line);
  bool number(ShapeNode& node, double value, size_t line);
  bool text(ShapeNode& node, std::string_view utf8, size_t line);
  bool boolean(ShapeNode& node, size_t line);
  // The member that the data calls name of an object node, made on first
  // sight with the attribute name that namemap.h's rule gives it.
  ShapeNode* member(ShapeNode& object, std::string_view name);
  // The element node of an array node holding length elements; null on a contradiction.
  ShapeNode* array(ShapeNode& node, size_t length, size_t line);
  // Binds node to a type, as a declared path is (a CSV column's type).
  bool declare(ShapeNode& node, ColumnType type);
  // Marks node as an object in this record; false on a contradiction.
  bool object(ShapeNode& node, size_t line);

  // Takes in what another shape saw: one settled over a later share of the
  // records, with the same declarations.  Contradictions are reported as
  // reading those records after this shape's would have; map receives, for
  // each node of other that the data showed, the node of this shape it
  // became.
  using NodeMap = std::map<const ShapeNode*, const ShapeNode*>;
  bool absorb(const Shape& other, NodeMap& map);

  // Defines the classes for the shape (the root as className, embedded
  // objects as className::path) and returns the root's type number, or 0
  // with error() set.
  uint32_t defineClasses(zk::Store& store, const std::string& className);

 private:
  bool settle(ShapeNode& node, ShapeNode::Kind kind, size_t line);
  bool absorbMembers(ShapeNode& into, const ShapeNode& from, NodeMap& map);
  bool absorbNode(ShapeNode& into, const ShapeNode& from, NodeMap& map);
  bool declaredFits(ShapeNode& node, bool fits, size_t line);
  bool misfit(const ShapeNode& node, std::string_view value, size_t line);  // always false
  bool fail(size_t line, std::string problem);
  ShapeNode& declarePath(std::string_view path);
  uint32_t defineObject(zk::Store& store, const ShapeNode& node, const std::string& className);
  bool attributeOf(zk::Store& store, const ShapeNode& node, const std::string& className,
                   zk::Attribute& attribute);

  std::string file_;
  const DeclaredTypes& declared_;
  ShapeNode root_{"", ""};
  LoadError error_;
};

}  // namespace zqrtool

// The kernel's in-memory object store: classes, objects, attribute values and
// ordered indexes.  The store may be read by many threads at once; changes to
// it must not overlap with queries on the classes they touch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zkernel/export.h"
#include "zkernel/objects.h"

class zzLookupKey;

namespace zk {

// One attribute of a class as it is declared.
struct Attribute {
  std::string name;
  ztiBaseType type = ztiNone;  // scalar, character type, ztiEmbedded or ztiReference
  uint32_t stringLength =
      0;  // > 0: a text of that many characters of `type` (1, 2, 17, 18), NUL included
  uint32_t arrayLength = 0;  // > 0: a fixed array of that many elements
  uint32_t targetType = 0;   // the embedded or referenced class
};

// A resolved leaf attribute (a path that ends on a value), for fast writes.
struct Slot {
  uint32_t typeNumber = 0;   // the class of the objects written
  uint32_t offset = 0;       // byte offset in the object's storage
  uint32_t size = 0;         // bytes of the value
  uint32_t presenceBit = 0;  // index of its "has a value" bit
  ztiBaseType type = ztiNone;
  uint32_t stringLength = 0;  // characters, 0 for a scalar
  bool isReference = false;
};

class ZK_EXPORT Store {
 public:
  static Store& instance();

  // Defines a class and returns its type number (1, 2, ...), or 0 when the
  // definition is invalid (duplicate names, unknown embedded or base class).
  // A class named as base contributes its attributes, reachable as Base::x.
  uint32_t defineClass(const std::string& name, const std::vector<Attribute>& attributes,
                       uint32_t baseTypeNumber = 0);
  bool hasClass(uint32_t typeNumber) const;
  std::string className(uint32_t typeNumber) const;
  // The type number of a class by name, 0 if none.
  uint32_t classNamed(std::string_view name) const;

  zpiHandle<zzObj> createObject(uint32_t typeNumber);
  void removeObject(zpiHandle<zzObj> object);
  // The live objects of a class in creation order.
  std::vector<zpiHandle<zzObj>> objectsOf(uint32_t typeNumber) const;
  size_t objectCount(uint32_t typeNumber) const;
  uint32_t typeOf(zpiHandle<zzObj> object) const;  // 0 for an empty handle

  // The slot of a leaf attribute path of a class, if the path names one.
  std::optional<Slot> slot(uint32_t typeNumber, std::string_view path) const;

  // Writers; each returns false when the value does not fit the slot (wrong
  // kind, text longer than the slot holds, object of another class).
  bool setInteger(zpiHandle<zzObj> object, const Slot& slot, int64_t value);
  bool setUnsigned(zpiHandle<zzObj> object, const Slot& slot, uint64_t value);
  bool setFloat(zpiHandle<zzObj> object, const Slot& slot, double value);
  bool setText(zpiHandle<zzObj> object, const Slot& slot,
               std::string_view utf8);  // converted to the slot's width
  bool setBytes(zpiHandle<zzObj> object, const Slot& slot, const void* bytes, size_t size);
  bool setReference(zpiHandle<zzObj> object, const Slot& slot, zpiHandle<zzObj> target);
  void clearValue(zpiHandle<zzObj> object, const Slot& slot);

  // Ordered indexes on leaf attribute paths; kept current by the writers.
  bool createIndex(uint32_t typeNumber, std::string_view path);
  bool hasIndex(uint32_t typeNumber, std::string_view path) const;
  // The candidates that the key's fields on indexed paths select (the
  // intersection of their ranges), in creation order.  Returns false, leaving
  // candidates alone, when no field names an indexed path.
  bool selectCandidates(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates) const;

  // Drops every class, object and index (tests).
  void reset();

  struct Impl;

 private:
  Store();
  ~Store();
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk

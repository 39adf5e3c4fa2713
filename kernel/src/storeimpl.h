// Kernel-private view of the store's objects and resolved attribute paths,
// shared by the store, the path resolver and the indexes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zkernel/objects.h"

namespace zk {
struct ClassLayout;
}

// An object of the store.  Objects are never freed while the store lives
// (removal leaves a tombstone), so a handle or a reference never dangles.
struct zzObj {
  uint64_t id = 0;           // creation ordinal; references hold it
  uint64_t classSerial = 0;  // the exact class definition (unique across resets)
  uint32_t typeNumber = 0;
  zk::ClassLayout* layout = nullptr;  // its class, store-private
  uint32_t byteSize = 0;              // of the class, for bounds checks of writers
  uint32_t bitCount = 0;
  bool removed = false;
  uint8_t* bytes = nullptr;     // the class's attribute bytes
  uint8_t* presence = nullptr;  // one "has a value" bit per leaf value slot
};

namespace zk {

// The object's place in the sequence of objects created by the store: later
// objects have larger ordinals, so sorting by it gives creation order.
uint64_t creationOrdinal(const zzObj* object);

inline bool hasValue(const zzObj* object, uint32_t presenceBit) {
  return (object->presence[presenceBit / 8] >> (presenceBit % 8)) & 1U;
}

// The live object a reference holds, or null (null reference, removed object).
const zzObj* objectById(uint64_t id);

// Following a reference: read the id at offset, then expect that class.
struct PathHop {
  uint32_t offset = 0;
  uint32_t presenceBit = 0;
  uint64_t targetSerial = 0;
};

// A path resolved against a class's layout once; following it needs no
// lookup.  The layout may grow (new classes) without invalidating it, and a
// reset makes every object fail the class check.
struct ResolvedPath {
  bool ok = false;
  std::string text;         // the path as written
  std::string description;  // what dump() prints, or why it did not resolve
  uint64_t classSerial = 0;
  std::vector<PathHop> hops;
  uint32_t offset = 0;  // of the leaf in its holder
  uint32_t presenceBit = 0;
  uint32_t size = 0;
  uint32_t holderTypeNumber = 0;  // the class of the object holding the leaf
  ztiBaseType baseType = ztiNone;
  uint32_t stringLength = 0;  // characters, NUL included; 0 for a scalar
  uint32_t targetType = 0;    // the referenced class of a reference leaf
  bool stringFlag = false;
  bool crossesReference = false;
};

ResolvedPath resolvePath(uint32_t typeNumber, std::string_view path);

}  // namespace zk

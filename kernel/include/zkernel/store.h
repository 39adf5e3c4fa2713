// The kernel's in-memory object store: classes, objects, attribute values and
// ordered indexes.
//
// Threads: any number of threads may read objects and resolve paths at once.
// Object changes (create, remove, the writers, createIndex, reset) must not
// overlap with reads or with each other.  Class definitions and name lookups
// are locked, so classes may be defined while other threads parse predicates.
//
// Attribute paths: `a`, `a.b` (member of an embedded object), `list[2]`
// (element of a fixed array, bounds-checked), `p->q` (follow a reference, then
// a path in the referenced class) and `Base::x` (member x as the class Base or
// one of its bases declares it), in any combination such as a.list[1]->b.c.
// A plain name finds the nearest declaration: a class's own member hides a base
// member of the same name, which stays reachable as Base::x.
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

// Whether name can name an attribute or a class (without its namespace): a
// letter or '_', then letters, digits and '_'.
ZK_EXPORT bool isIdentifier(std::string_view name);

// The string length of a text attribute without a declared maximum: each
// text costs its own characters whatever the length.
constexpr uint32_t anyTextLength = UINT32_MAX;

// One attribute of a class as it is declared.
struct Attribute {
  std::string name;
  ztiBaseType type = ztiNone;  // scalar, character type, ztiEmbedded or ztiReference
  // > 0: a text of characters of `type` (1, 2, 17, 18, or another integer
  // type), at most that many of them with the NUL, or anyTextLength.  A text
  // costs its own length, not this one.
  uint32_t stringLength = 0;
  uint32_t arrayLength = 0;  // > 0: a fixed array of that many elements
  uint32_t targetType = 0;   // the embedded or referenced class (may be defined later)
};

// A resolved leaf attribute (a path that ends on a value), for fast writes.
struct Slot {
  uint32_t typeNumber = 0;  // the class of the objects written
  uint32_t column = 0;      // the leaf's column in the class's chunks
  uint32_t prefix = 0;      // bytes of the columns before it in one object
  uint32_t width = 0;       // bytes of its cell (a text's cell holds where the text lies)
  uint32_t size = 0;        // bytes of the value (of a text: its most, NUL included)
  ztiBaseType type = ztiNone;
  uint32_t stringLength = 0;  // characters, 0 for a scalar
  bool isReference = false;
  uint32_t targetType = 0;  // of a reference: the class its targets must have
};

// The order in which an index hands over the objects it selects.
enum class CandidateOrder {
  creation,  // ascending creation order, as every query that lists them needs
  any,       // the index's own (by key), where nothing depends on the order
};

class ZK_EXPORT Store {
 public:
  struct Impl;
  static Store& instance();

  // Defines a class and returns its type number (1, 2, ...), or 0 when the
  // definition is invalid (empty or duplicate names, unknown embedded or base
  // class, a reference without target class, a bad type or length).
  // A class named as base contributes its attributes, reachable as Base::x.
  uint32_t defineClass(const std::string& name, const std::vector<Attribute>& attributes,
                       uint32_t baseTypeNumber = 0);
  bool hasClass(uint32_t typeNumber) const;
  std::string className(uint32_t typeNumber) const;
  // The type number of a class by name, 0 if none.
  uint32_t classNamed(std::string_view name) const;

  zpiHandle<zzObj> createObject(uint32_t typeNumber);
  // Appends count objects without values to the class, their handles to
  // objects: what a loader that writes their values on several threads
  // makes first (the second form of Appender).  False when the store cannot
  // make them all; those made are in objects all the same.
  bool appendObjects(uint32_t typeNumber, size_t count, std::vector<zpiHandle<zzObj>>& objects);
  // The objects a full chunk of the class holds: a power of two, at most
  // 1 << kChunkRowsShift; 0 for an unknown class.
  uint32_t chunkRows(uint32_t typeNumber) const;
  void removeObject(zpiHandle<zzObj> object);
  // Removes every object of the class and gives their memory back; the
  // class, its resolved paths and its indexes stay, and the next object
  // created has ordinal 0 again, so handles of the removed objects must not
  // be used afterwards (they would name the new ones).  A reader that takes
  // records batch after batch into one class keeps its memory to a batch.
  // False, changing nothing, for an unknown class or one whose chunks a
  // database holds.
  bool removeAllObjects(uint32_t typeNumber);
  // The live objects of a class in creation order.
  std::vector<zpiHandle<zzObj>> objectsOf(uint32_t typeNumber) const;
  size_t objectCount(uint32_t typeNumber) const;
  // Whether no object of the class was ever removed: then the object of
  // ordinal i is the class's i-th live one.
  bool noneRemoved(uint32_t typeNumber) const;
  uint32_t typeOf(zpiHandle<zzObj> object) const;  // 0 for an empty handle or removed object
  // The object's position among all objects ever created in its class
  // (removed ones included), counted from 0; the n-th object created in a
  // class has ordinal n - 1.
  uint64_t ordinalOf(zpiHandle<zzObj> object) const;
  // The bytes of the slot's value in object (a text's characters and NUL),
  // or null when it has none or the object cannot be read through the slot.
  const void* valueOf(zpiHandle<zzObj> object, const Slot& slot) const;
  // The paths indexed in a class.
  std::vector<std::string> indexedPaths(uint32_t typeNumber) const;
  // Bytes the class's objects take in the store's chunks.
  uint64_t storageBytes(uint32_t typeNumber) const;
  // The object of a class at an ordinal; empty when there is none or it was
  // removed.
  zpiHandle<zzObj> objectAt(uint32_t typeNumber, uint64_t ordinal) const;

  // The slot of a leaf attribute path of a class, if the path names one inside
  // the object (not across a reference).
  std::optional<Slot> slot(uint32_t typeNumber, std::string_view path) const;

  // Writers; each returns false, changing nothing, when the value does not fit
  // the slot (wrong kind, a number out of the attribute's range, text longer
  // than the slot holds or not valid UTF-8 for a 16/32-bit slot, object of
  // another class, removed object).  Integers may be written to floating
  // slots.  setBytes writes a scalar's exact bytes, or characters of a
  // string slot (the rest is zeroed; the text must stay NUL-terminated).
  // setReference with an empty target stores a null reference.
  bool setInteger(zpiHandle<zzObj> object, const Slot& slot, int64_t value);
  bool setUnsigned(zpiHandle<zzObj> object, const Slot& slot, uint64_t value);
  bool setFloat(zpiHandle<zzObj> object, const Slot& slot, double value);
  bool setText(zpiHandle<zzObj> object, const Slot& slot,
               std::string_view utf8);  // converted to the slot's width
  bool setBytes(zpiHandle<zzObj> object, const Slot& slot, const void* bytes, size_t size);
  bool setReference(zpiHandle<zzObj> object, const Slot& slot, zpiHandle<zzObj> target);
  void clearValue(zpiHandle<zzObj> object, const Slot& slot);
  // Appends new objects to a class one after another and writes their
  // values, finding each object's row once rather than once per value: what
  // a loader writing records does.  The writes check and refuse as the
  // writers above do, and write into the object append() made last.  The
  // store's readers, and every other change of the store, wait until
  // finish() (or the destructor) ran: until then the class's chunks may not
  // be where the store's other calls look for them.
  class ZK_EXPORT Appender {
   public:
    Appender(Store& store, uint32_t typeNumber);
    // Writes objects made before (appendObjects), from the one at ordinal
    // first on: append() moves to the next (empty for a removed one).  Appenders of one class may
    // write at once on different threads when their objects lie in
    // different chunks (runs that begin at multiples of chunkRows()).
    Appender(Store& store, uint32_t typeNumber, uint64_t first);
    ~Appender();
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    // How many objects append() is about to make, so that the store makes
    // room for them at once rather than growing it by copying.  A hint: any
    // number of objects may follow.
    void expect(size_t objects);
    // A new object of the class; empty when the store cannot make one.
    zpiHandle<zzObj> append();
    bool setInteger(const Slot& slot, int64_t value);
    bool setUnsigned(const Slot& slot, uint64_t value);
    bool setFloat(const Slot& slot, double value);
    bool setText(const Slot& slot, std::string_view utf8);  // converted to the slot's width
    void finish();

   private:
    template <class Value>
    bool writeScalar(const Slot& slot, Value value, size_t (*encode)(const Slot&, Value, uint8_t*));
    bool writeText(const Slot& slot, const void* characters, size_t size);
    bool fits(const Slot& slot) const;
    void leaveChunk();
    bool madeObject(uint64_t& ordinal);

    Impl& impl_;
    ClassLayout* cls_ = nullptr;
    size_t chunk_ = 0;
    uint32_t row_ = 0;
    uint32_t firstRow_ = 0;  // the first row written of chunk_
    bool hasRow_ = false;
    bool changed_ = false;
    bool madeBefore_ = false;  // the second form
    uint64_t next_ = 0;        // of the second form: the ordinal append() moves to
  };

  // Appends to class `to` a copy of each of objects (live objects of class
  // `from`), in their order, with the values of each pair's `from` slot in
  // its `to` slot (same type and width, a text to a text, no references):
  // what an append of loaded records does, without a call per value.  False
  // when a pair does not fit or a copy cannot be stored (a removed object, a
  // text longer than the slot holds, no memory); the copies made before then
  // stay.
  struct SlotCopy {
    Slot from, to;
  };
  bool appendCopies(uint32_t from, const std::vector<zpiHandle<zzObj>>& objects, uint32_t to,
                    const std::vector<SlotCopy>& copies);

  // Ordered indexes on leaf attribute paths; kept current by the writers.
  bool createIndex(uint32_t typeNumber, std::string_view path);
  // Brings the class's indexes up to date with its objects now rather than
  // in the first selection that needs them, so that a caller can build them
  // when its data is loaded and keep that time apart from its queries'.
  void buildIndexes(uint32_t typeNumber);
  bool hasIndex(uint32_t typeNumber, std::string_view path) const;
  // The candidates that the key's fields on indexed paths select (the
  // intersection of their ranges), in creation order, or with
  // CandidateOrder::any in the order the index walks them (for a caller to
  // whom the order makes no difference).  Returns false, leaving candidates
  // alone, when no field names an indexed path.
  bool selectCandidates(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates,
                        CandidateOrder order = CandidateOrder::creation) const;

  // Drops every class, object and index (tests; a load that starts again).
  // Handles of the old objects must not be used afterwards; resolvers made
  // before fail on new objects.
  void reset();

 private:
  Store();
  ~Store();
  template <class Value>
  bool writeScalar(zpiHandle<zzObj> object, const Slot& slot, Value value,
                   size_t (*encode)(const Slot&, Value, uint8_t*));
  bool writeText(zpiHandle<zzObj> object, const Slot& slot, const void* characters, size_t size);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk

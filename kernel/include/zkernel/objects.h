// Object handles, base types and the attribute-path resolver.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zkernel/export.h"

// An object of the store.  Opaque outside the kernel.
struct zzObj;

// The kernel's handle of a persistent object; an empty handle designates nothing.
template <class T>
class zpiHandle {
 public:
  zpiHandle() = default;
  explicit zpiHandle(T* object) : object_(object) {}
  T* get() const { return object_; }
  bool isEmpty() const { return object_ == nullptr; }
  void reset(T* object = nullptr) { object_ = object; }
  friend bool operator==(const zpiHandle& a, const zpiHandle& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

// Storage type of an attribute.  10 to 14 are kinds without a value form.
enum ztiBaseType : uint32_t {
  ztiNone = 0,
  ztiChar = 1,  // 8-bit signed character
  ztiInt8 = 2,
  ztiUInt8 = 3,
  ztiInt16 = 4,
  ztiUInt16 = 5,
  ztiInt32 = 6,
  ztiUInt32 = 7,
  ztiFloat32 = 8,
  ztiFloat64 = 9,
  ztiEmbedded = 10,   // an embedded object of another class
  ztiReference = 11,  // a reference to another object
  ztiReserved12 = 12,
  ztiReserved13 = 13,
  ztiReserved14 = 14,
  ztiInt64 = 15,
  ztiUInt64 = 16,
  ztiChar16 = 17,
  ztiChar32 = 18,
  ztiBool = 19,  // 8-bit unsigned, 0 or 1
};

enum zzMode : int { zzModeRead = 1 };

class ztiQuery;
namespace zk {
struct ResolvedPath;
struct ClassLayout;
// The kernel's own view of a resolved path (kernel-private).
const ResolvedPath& resolvedPathOf(const ztiQuery& query);
// Bytes of one value of a scalar or character type; 0 for kinds without
// storage of their own (embedded objects, references, reserved codes).
ZK_EXPORT uint32_t baseTypeSize(ztiBaseType type);
}  // namespace zk

// Where the values of a path lie for a run of objects that the store keeps
// side by side: object i's value bytes at values + i * stride, and whether it
// has a value in bit firstBit + i of presence (bit b is bit b % 8 of byte
// b / 8).  Of a text, the value bytes are a uint32_t offset and the
// NUL-terminated text lies at texts + offset.  complete is set when every
// object of the run is known to have a value, so that a reader may leave the
// presence bits alone (the store keeps a count of each column's values per
// chunk); when it is false, the bits say.
struct ztiColumnRun {
  const uint8_t* values = nullptr;
  uint32_t stride = 0;
  const uint8_t* presence = nullptr;
  uint64_t firstBit = 0;
  const uint8_t* texts = nullptr;
  bool complete = false;
};

// What ztiQuery::read found in one object: followed as resolve returns it,
// value the address of the attribute's bytes, null when it has no value.
struct ztiValueRead {
  const void* value = nullptr;
  int followed = 0;
};

// What a reader of one ztiQuery keeps between its reads: where the last
// object read lies (its chunk's rows, tombstone and presence bits, cells and
// texts), so that the next object of the same chunk, which is what a scan in
// creation order reads next, costs a few instructions and no lookup.  The
// kernel fills it; a reader starts with a default one and hands the same
// one, of the same query, to every read of its thread.  It never answers
// differently from a read without it: the store's generation of the class's
// chunks tells when a block moved or went, objects outside the chunk's rows
// (another chunk, another class, an empty handle) look their chunk up again,
// and the bits are read where the store keeps them, so removals and writes
// between reads show.
struct ztiReadPlace {
  uint64_t firstId = 0;  // the handle bits of the chunk's first object
  uint64_t rows = 0;     // of the chunk when it was kept; 0: nothing kept
  uint64_t generation = 0;
  const std::atomic<uint64_t>* generationNow = nullptr;
  const uint8_t* tombstones = nullptr;
  const uint8_t* presence = nullptr;  // the column's bits
  const uint8_t* cells = nullptr;     // the column's first cell
  const uint8_t* texts = nullptr;     // null: the cells are the values
  uint32_t width = 0;
};

// An attribute path (a, a.b, list[2], p->q, Base::x) resolved once against a
// class's schema; resolve() then follows it in one object without lookups or
// allocation.  Objects qualify only if they are of exactly that class.  Any
// number of threads may resolve at once, also through one query.
class ZK_EXPORT ztiQuery {
 public:
  // success is nonzero when the path resolved for the class.  stringFlag is
  // set for character arrays read as NUL-terminated text; secondFlag is set
  // when the path crosses a reference.
  ztiQuery(uint32_t typeNumber, const char* path, ztiBaseType& baseType, bool& stringFlag,
           bool& secondFlag, int& success);
  ~ztiQuery();
  ztiQuery(const ztiQuery&) = delete;
  ztiQuery& operator=(const ztiQuery&) = delete;

  // 0 when the path cannot be followed in object (empty handle, object of
  // another class, removed object, null or dangling reference); otherwise 1,
  // with holder set to the object that holds the attribute and valuePointer
  // to its bytes, or null when the attribute has no value.
  int resolve(zpiHandle<zzObj>& object, zzMode mode, zpiHandle<zzObj>& holder,
              const void*& valuePointer) const;
  // resolve without the holder, the answer returned rather than stored: what
  // a reader that needs only the value pays per object.
  ztiValueRead read(zpiHandle<zzObj> object) const;
  // read for a reader that keeps a place between its reads (above): an
  // object of the chunk it read last is answered here, inline; any other
  // goes through readAndKeep, which keeps its chunk for the next.
  ztiValueRead read(zpiHandle<zzObj> object, ztiReadPlace& place) const;
  // resolve for many objects in one call.  For each position p of selection
  // (0 .. count-1 when selection is null), states[p] is 0 when the path cannot
  // be followed in objects[p], 1 when the attribute has no value and 2 when it
  // has one; values[p] is then the address of its bytes (null otherwise).
  // Positions outside the selection are left alone.
  void resolveBatch(const zpiHandle<zzObj>* objects, const uint32_t* selection, size_t count,
                    const void** values, uint8_t* states) const;
  // The cells of a number path inside the object (no reference crossed, no
  // text) for many objects in one pass, without an address per object: for
  // each position p of selection (0 .. count-1 when selection is null), the
  // cell's bytes at the start of the 8 bytes at slots + 8 * p, the rest of
  // them zero, and present[p] 1; for an object without a value, one that is
  // removed or not of the path's class, 8 zero bytes and present[p] 0.  False,
  // with nothing written, for any other path (resolveBatch then reads it).
  bool gatherCells(const zpiHandle<zzObj>* objects, const uint32_t* selection, size_t count,
                   void* slots, uint8_t* present) const;
  // The values of a path that crosses no reference (a scalar, or a text as
  // offsets into texts) for count objects read straight where the store
  // keeps them, without a resolve per object: true, with run set, when the
  // objects are consecutive live objects of the path's class that lie in one
  // column of the store; false otherwise (resolveBatch then reads them).
  bool columnRun(const zpiHandle<zzObj>* objects, size_t count, ztiColumnRun& run) const;
  // The same for first and the count - 1 objects created after it in its
  // class, for a caller that walks a class by itself and has no handles to
  // hand over.
  bool columnRun(zpiHandle<zzObj> first, size_t count, ztiColumnRun& run) const;
  // The same for a stretch: count consecutive live objects from first that
  // lie in one chunk, which is what the kernel's scan hands a qualifier
  // (zzVirtualObjectQualifier::qualifyStretch).  Nothing is checked per
  // object, so a whole batch costs one call; 8-bit texts come as offsets
  // into the chunk's texts.  False for a path that crosses a reference or
  // holds no scalar or text, and for objects that are no such stretch.
  bool stretchRun(zpiHandle<zzObj> first, size_t count, ztiColumnRun& run) const;
  // Whether stretchRun can serve the path at all.
  bool readsInPlace() const;
  // Prints the resolved path (class, steps, base type, offset) to standard output.
  void dump() const;

 private:
  friend const zk::ResolvedPath& zk::resolvedPathOf(const ztiQuery& query);

  // What reading a path that crosses no reference needs, settled once when
  // the path resolves, so that a read goes from handle to address in a few
  // instructions with no step of the general route.
  struct DirectRead {
    const zk::ClassLayout* cls = nullptr;  // null: the path takes the general route
    uint64_t typeBits = 0;                 // the class's type number as a handle carries it
    uint32_t column = 0;
    uint32_t prefix = 0;
    uint32_t width = 0;
    uint32_t rowMask = 0;
    uint32_t chunkShift = 0;
    bool text = false;
  };
  void settleDirectRead();
  ztiValueRead readDirect(zpiHandle<zzObj> object) const;
  ztiValueRead readAndKeep(zpiHandle<zzObj> object, ztiReadPlace& place) const;
  int resolveSteps(zpiHandle<zzObj> object, zpiHandle<zzObj>& holder,
                   const void*& valuePointer) const;

  // The resolved path is made in place rather than on the heap: a query
  // resolves a path for every attribute it names, and the allocation was a
  // fifth of that.  Its type is the kernel's own, so only its room is here
  // (objects.cpp checks that it fits); resolved_ points into it.
  static constexpr size_t resolvedPathBytes = 192;
  static constexpr size_t resolvedPathAlignment = 16;
  alignas(resolvedPathAlignment) unsigned char resolvedPathStorage_[resolvedPathBytes];
  zk::ResolvedPath* resolved_;
  DirectRead direct_;
};

inline ztiValueRead ztiQuery::read(zpiHandle<zzObj> object, ztiReadPlace& place) const {
  // One subtraction settles the class and the chunk: a handle of another
  // class, or of an ordinal outside the rows kept, falls outside [0, rows).
  const uint64_t row = reinterpret_cast<uintptr_t>(object.get()) - place.firstId;
  if (row >= place.rows || place.generation != place.generationNow->load(std::memory_order_relaxed))
      [[unlikely]]
    return readAndKeep(object, place);
  if ((place.tombstones[row / 8] >> (row % 8)) & 1U) return {nullptr, 0};
  if (((place.presence[row / 8] >> (row % 8)) & 1U) == 0) return {nullptr, 1};
  const uint8_t* cell = place.cells + row * place.width;
  if (place.texts == nullptr) return {cell, 1};
  uint32_t offset;
  std::memcpy(&offset, cell, sizeof offset);
  return {place.texts + offset, 1};
}

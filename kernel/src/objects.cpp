// ztiQuery: following a resolved path in one object.
#include "zkernel/objects.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "columns.h"
#include "storeimpl.h"

ztiQuery::ztiQuery(uint32_t typeNumber, const char* path, ztiBaseType& baseType, bool& stringFlag,
                   bool& secondFlag, int& success)
    : resolved_(new (resolvedPathStorage_) zk::ResolvedPath) {
  static_assert(sizeof(zk::ResolvedPath) <= resolvedPathBytes &&
                alignof(zk::ResolvedPath) <= resolvedPathAlignment);
  try {
    zk::resolvePathInto(*resolved_, typeNumber, path ? path : "");
  } catch (...) {
    // No destructor runs for a constructor that throws.
    resolved_->~ResolvedPath();
    throw;
  }
  baseType = resolved_->ok ? resolved_->baseType : ztiNone;
  stringFlag = resolved_->ok && resolved_->stringFlag;
  secondFlag = resolved_->ok && resolved_->crossesReference;
  success = resolved_->ok ? 1 : 0;
  settleDirectRead();
}

void ztiQuery::settleDirectRead() {
  const zk::ResolvedPath& resolved = *resolved_;
  if (!resolved.ok || !resolved.hops.empty()) return;
  direct_.cls = resolved.cls;
  direct_.typeBits = uint64_t{resolved.cls->typeNumber} << zk::ordinalBits;
  direct_.column = resolved.column;
  direct_.prefix = resolved.prefix;
  direct_.width = resolved.width;
  direct_.chunkShift = resolved.cls->chunkShift;
  direct_.rowMask = resolved.cls->chunkRows() - 1;
  direct_.text = resolved.kind == zk::CellKind::text;
}

ztiQuery::~ztiQuery() { resolved_->~ResolvedPath(); }

// The class's type number sits above the ordinal in a handle, so one
// comparison of the handle with its type bits cleared refuses both an object
// of another class (its bits stay above every ordinal) and an ordinal past
// the objects.  The chunk is looked up on every read: appends may move and
// add chunks between two reads.
inline ztiValueRead ztiQuery::readDirect(zpiHandle<zzObj> object) const {
  const uint64_t ordinal = zk::idOf(object) ^ direct_.typeBits;
  const zk::ClassLayout& cls = *direct_.cls;
  if (ordinal >= cls.objectCount) return {nullptr, 0};
  const zk::ChunkView& chunk = cls.chunks[ordinal >> direct_.chunkShift];
  const auto row = static_cast<uint32_t>(ordinal) & direct_.rowMask;
  if (chunk.removed(row)) return {nullptr, 0};
  if (!chunk.present(direct_.column, row)) return {nullptr, 1};
  const uint8_t* cell = chunk.cell(direct_.prefix, direct_.width, row);
  return {direct_.text ? chunk.textAt(cell) : cell, 1};
}

// The chunk of the object is kept in place for the reads after this one
// (ztiQuery::read with a place, objects.h); the general route keeps nothing,
// so its reads always come here.
ztiValueRead ztiQuery::readAndKeep(zpiHandle<zzObj> object, ztiReadPlace& place) const {
  if (direct_.cls == nullptr) return read(object);
  const uint64_t ordinal = zk::idOf(object) ^ direct_.typeBits;
  const zk::ClassLayout& cls = *direct_.cls;
  if (ordinal >= cls.objectCount) return {nullptr, 0};
  const uint64_t index = ordinal >> direct_.chunkShift;
  const zk::ChunkView& chunk = cls.chunks[index];
  place.firstId = direct_.typeBits | (index << direct_.chunkShift);
  place.rows = chunk.rowCount;
  place.generationNow = &cls.chunks.generation();
  place.generation = place.generationNow->load(std::memory_order_relaxed);
  place.tombstones = chunk.tombstones;
  place.presence = chunk.presenceOf(direct_.column);
  place.cells = chunk.columnValues(direct_.prefix);
  place.texts = direct_.text ? chunk.texts : nullptr;
  place.width = direct_.width;
  return readDirect(object);
}

// The general route: the path's references followed one after the other.
int ztiQuery::resolveSteps(zpiHandle<zzObj> object, zpiHandle<zzObj>& holder,
                           const void*& valuePointer) const {
  holder.reset();
  valuePointer = nullptr;
  const zk::ResolvedPath& path = *resolved_;
  uint64_t id = zk::idOf(object);
  zk::RowPlace place;
  if (!path.ok || !zk::locateIn(path.cls, id, place)) return 0;
  for (const zk::PathHop& hop : path.hops) {
    if (!place.chunk->present(hop.column, place.row)) return 0;
    std::memcpy(&id, place.chunk->cell(hop.prefix, sizeof id, place.row), sizeof id);
    if (!zk::locateIn(hop.target, id, place)) return 0;
  }
  holder = zk::handleOf(id);
  if (!place.chunk->present(path.column, place.row)) return 1;
  const uint8_t* cell = place.chunk->cell(path.prefix, path.width, place.row);
  valuePointer = path.kind == zk::CellKind::text ? place.chunk->textAt(cell) : cell;
  return 1;
}

int ztiQuery::resolve(zpiHandle<zzObj>& object, zzMode, zpiHandle<zzObj>& holder,
                      const void*& valuePointer) const {
  if (direct_.cls == nullptr) return resolveSteps(object, holder, valuePointer);
  const ztiValueRead found = readDirect(object);
  holder.reset(found.followed != 0 ? object.get() : nullptr);
  valuePointer = found.value;
  return found.followed;
}

ztiValueRead ztiQuery::read(zpiHandle<zzObj> object) const {
  if (direct_.cls != nullptr) return readDirect(object);
  ztiValueRead found;
  zpiHandle<zzObj> holder;
  found.followed = resolveSteps(object, holder, found.value);
  return found;
}

// The same steps as resolve, object after object; the call per object and
// its output arguments go, which is what a batch of objects pays for most.
// A path inside the object reads each object's cell straight from its
// chunk: scattered candidates (an index's) pay that and nothing more.
void ztiQuery::resolveBatch(const zpiHandle<zzObj>* objects, const uint32_t* selection,
                            size_t count, const void** values, uint8_t* states) const {
  if (direct_.cls != nullptr) {
    for (size_t i = 0; i < count; ++i) {
      const size_t p = selection != nullptr ? selection[i] : i;
      const ztiValueRead found = readDirect(objects[p]);
      values[p] = found.value;
      states[p] = static_cast<uint8_t>(found.followed == 0 ? 0 : (found.value != nullptr ? 2 : 1));
    }
    return;
  }
  zpiHandle<zzObj> holder;
  for (size_t i = 0; i < count; ++i) {
    const size_t p = selection != nullptr ? selection[i] : i;
    const void* value = nullptr;
    const int followed = resolveSteps(objects[p], holder, value);
    values[p] = value;
    states[p] = static_cast<uint8_t>(followed == 0 ? 0 : (value != nullptr ? 2 : 1));
  }
}

namespace {
// How many objects ahead gatherCells asks for the cache lines it will read:
// enough to cover a miss to memory at a few nanoseconds per object.
constexpr size_t kGatherAhead = 16;
}  // namespace

// One pass in which each object's reads are independent of the others', so
// that scattered objects' cache misses overlap where resolveBatch and a second
// pass over its addresses took them one after the other.  A chunk's summary
// (shared by the chunk's candidates) says when its tombstones and the
// column's presence bits need not be read, which leaves an object of a
// complete column in a chunk without removals one line of its own, its cell.
// The width is a constant of each loop.
bool ztiQuery::gatherCells(const zpiHandle<zzObj>* objects, const uint32_t* selection, size_t count,
                           void* slots, uint8_t* present) const {
  if (direct_.cls == nullptr || direct_.text || resolved_->kind != zk::CellKind::scalar)
    return false;
  const zk::ClassLayout& cls = *direct_.cls;
  const DirectRead& read = direct_;
  auto* out = static_cast<uint8_t*>(slots);
  auto gather = [&]<uint32_t width>() {
    const uint64_t objectCount = cls.objectCount;
    const zk::ChunkView* chunks = cls.chunks.data();
    // The lines of the objects a little further on are asked for ahead, so
    // that their misses overlap with this object's work.
    auto prefetch = [&](size_t i) {
      const size_t p = selection != nullptr ? selection[i] : i;
      const uint64_t ordinal = zk::idOf(objects[p]) ^ read.typeBits;
      if (ordinal >= objectCount) return;
      const zk::ChunkView& chunk = chunks[ordinal >> read.chunkShift];
      const auto row = static_cast<uint32_t>(ordinal) & read.rowMask;
      if (chunk.summary != nullptr) {
        __builtin_prefetch(chunk.summary);
      } else {
        __builtin_prefetch(chunk.tombstones + row / 8);
        __builtin_prefetch(chunk.presenceOf(read.column) + row / 8);
      }
      __builtin_prefetch(chunk.cell(read.prefix, width, row));
    };
    for (size_t i = 0; i < count; ++i) {
      if (i + kGatherAhead < count) prefetch(i + kGatherAhead);
      const size_t p = selection != nullptr ? selection[i] : i;
      const uint64_t ordinal = zk::idOf(objects[p]) ^ read.typeBits;
      uint64_t cell = 0;
      uint8_t has = 0;
      if (ordinal < objectCount) {
        const zk::ChunkView& chunk = chunks[ordinal >> read.chunkShift];
        const auto row = static_cast<uint32_t>(ordinal) & read.rowMask;
        const bool live = chunk.noneRemoved() || !chunk.removed(row);
        if (live && (chunk.complete(read.column) || chunk.present(read.column, row))) {
          std::memcpy(&cell, chunk.cell(read.prefix, width, row), width);
          has = 1;
        }
      }
      std::memcpy(out + p * sizeof cell, &cell, sizeof cell);
      present[p] = has;
    }
  };
  switch (direct_.width) {
    case 1:
      gather.template operator()<1>();
      return true;
    case 2:
      gather.template operator()<2>();
      return true;
    case 4:
      gather.template operator()<4>();
      return true;
    case 8:
      gather.template operator()<8>();
      return true;
    default:
      return false;
  }
}

namespace {

// Whether objects are the ids first, first + 1, ...: a reduction without an
// early exit, so that the compiler vectorises it (a run is checked for every
// column a batch reads).
bool consecutiveIds(const zpiHandle<zzObj>* objects, size_t count, uint64_t first) {
  uint64_t differ = 0;
  for (size_t i = 0; i < count; ++i) differ |= zk::idOf(objects[i]) ^ (first + i);
  return differ == 0;
}

// Whether any bit of [from, from + count) is set, whole bytes at a time.
bool anyBitSet(const uint8_t* bits, uint64_t from, uint64_t count) {
  uint64_t at = from;
  const uint64_t end = from + count;
  for (; at < end && at % 8 != 0; ++at)
    if (zk::bitAt(bits, at)) return true;
  uint8_t any = 0;
  for (; at + 8 <= end; at += 8) any |= bits[at / 8];
  for (; at < end; ++at) any |= zk::bitAt(bits, at) ? 1 : 0;
  return any != 0;
}

}  // namespace

// A scan hands over objects in creation order, so a batch is mostly one
// stretch of one chunk: its values are one column, read in place.  Anything
// else (a reference to follow, a text, a gap, a removed object, the end of a
// chunk) is left to resolveBatch.
bool ztiQuery::columnRun(const zpiHandle<zzObj>* objects, size_t count, ztiColumnRun& run) const {
  return count > 0 && consecutiveIds(objects, count, zk::idOf(objects[0])) &&
         columnRun(objects[0], count, run);
}

// A chunk without removed objects (the summary says so) needs no look at its
// tombstones: then a run costs a few loads whatever its length.
bool ztiQuery::columnRun(zpiHandle<zzObj> first, size_t count, ztiColumnRun& run) const {
  if (count == 0 || !readsInPlace()) return false;
  const zk::ResolvedPath& path = *resolved_;
  zk::RowPlace place;
  if (!zk::locateIn(path.cls, zk::idOf(first), place)) return false;
  const zk::ChunkView& chunk = *place.chunk;
  if (place.row + count > chunk.rowCount) return false;
  if (!chunk.noneRemoved() && anyBitSet(chunk.tombstones, place.row, count)) return false;
  zk::fillRun(path, chunk, place.row, run);
  return true;
}

// Described again here rather than at every resolution: a dump is rare.
// The layouts a resolution went through never change, so the description
// is of the same steps, unless the store was reset since (tests).
void ztiQuery::dump() const {
  const zk::ResolvedPath& resolved = *resolved_;
  const zk::ResolvedPath described = zk::resolvePath(resolved.typeNumber, resolved.text, true);
  std::fputs(described.description.c_str(), stdout);
}

namespace zk {
const ResolvedPath& resolvedPathOf(const ztiQuery& query) { return *query.resolved_; }
}  // namespace zk

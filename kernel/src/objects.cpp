// ztiQuery: following a resolved path in one object.
#include "zkernel/objects.h"

#include <cstdio>
#include <cstring>

#include "storeimpl.h"

ztiQuery::ztiQuery(uint32_t typeNumber, const char* path, ztiBaseType& baseType, bool& stringFlag,
                   bool& secondFlag, int& success)
    : resolved_(new zk::ResolvedPath(zk::resolvePath(typeNumber, path ? path : ""))) {
  baseType = resolved_->ok ? resolved_->baseType : ztiNone;
  stringFlag = resolved_->ok && resolved_->stringFlag;
  secondFlag = resolved_->ok && resolved_->crossesReference;
  success = resolved_->ok ? 1 : 0;
}

ztiQuery::~ztiQuery() { delete resolved_; }

int ztiQuery::resolve(zpiHandle<zzObj>& object, zzMode, zpiHandle<zzObj>& holder,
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

// The same steps as resolve, object after object; the call per object and
// its output arguments go, which is what a batch of objects pays for most.
void ztiQuery::resolveBatch(const zpiHandle<zzObj>* objects, const uint32_t* selection,
                            size_t count, const void** values, uint8_t* states) const {
  zpiHandle<zzObj> holder;
  for (size_t i = 0; i < count; ++i) {
    const size_t p = selection != nullptr ? selection[i] : i;
    zpiHandle<zzObj> object = objects[p];
    const void* value = nullptr;
    const int followed = resolve(object, zzModeRead, holder, value);
    values[p] = value;
    states[p] = static_cast<uint8_t>(followed == 0 ? 0 : (value != nullptr ? 2 : 1));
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

bool ztiQuery::columnRun(zpiHandle<zzObj> first, size_t count, ztiColumnRun& run) const {
  const zk::ResolvedPath& path = *resolved_;
  if (!path.ok || !path.hops.empty() || path.kind != zk::CellKind::scalar || count == 0)
    return false;
  zk::RowPlace place;
  if (!zk::locateIn(path.cls, zk::idOf(first), place)) return false;
  const zk::ChunkView& chunk = *place.chunk;
  if (place.row + count > chunk.rowCount) return false;
  if (anyBitSet(chunk.tombstones, place.row, count)) return false;
  run.values = chunk.cell(path.prefix, path.width, place.row);
  run.stride = path.width;
  run.presence = chunk.presenceOf(path.column);
  run.firstBit = place.row;
  return true;
}

void ztiQuery::dump() const { std::fputs(resolved_->description.c_str(), stdout); }

namespace zk {
const ResolvedPath& resolvedPathOf(const ztiQuery& query) { return *query.resolved_; }
}  // namespace zk

// ztiQuery::stretchRun: a batch reader's values of a stretch, in one call.
#include "columns.h"

#include "zkernel/objects.h"

// A path that hops through references has its values in other objects' chunks, so no single column
// could serve a run.
bool ztiQuery::readsInPlace() const {
  const zk::ResolvedPath& path = zk::resolvedPathOf(*this);
  return path.ok && path.hops.empty() && path.kind != zk::CellKind::reference;
}

bool ztiQuery::stretchRun(zpiHandle<zzObj> first, size_t count, ztiColumnRun& run) const {
  const zk::ResolvedPath& path = zk::resolvedPathOf(*this);
  if (!readsInPlace()) return false;
  zk::RowPlace place;
  if (!zk::locateIn(path.cls, zk::idOf(first), place)) return false;
  const zk::ChunkView& chunk = *place.chunk;
  // The whole stretch must lie in one chunk: with 100 rows, 10 from row 90 pass, 11 do not.
  if (place.row + count > chunk.rowCount) return false;
  zk::fillRun(path, chunk, place.row, run);
  return true;
}

#include "columns.h"

namespace zk {

size_t chunkCount(uint32_t typeNumber) {
  const ClassLayout* cls = classLayout(typeNumber);
  return cls ? cls->chunks.size() : 0;
}

unsigned chunkShift(uint32_t typeNumber) {
  const ClassLayout* cls = classLayout(typeNumber);
  return cls ? cls->chunkShift : 0;
}

bool columnRun(const ResolvedPath& path, size_t chunk, ColumnRun& run) {
  if (!path.ok || path.crossesReference) return false;
  const ClassLayout* cls = path.cls;
  if (chunk >= cls->chunks.size()) return false;
  const ChunkView& view = cls->chunks[chunk];
  run.values = view.columnValues(path.prefix);
  run.stride = path.width;
  run.presence = view.presenceOf(path.column);
  run.tombstones = view.tombstones;
  run.rows = view.rowCount;
  run.text = path.kind == CellKind::text;
  run.texts = view.texts;
  return true;
}

}  // namespace zk

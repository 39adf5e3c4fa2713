// Column access for batch readers (kernel-private): a class's objects chunk
// by chunk, and for a resolved path that crosses no reference, the run of its
// values in one chunk.
//
// For row r of the run (0 <= r < rows), the object is live when bit r of
// tombstones is clear, has a value when bit r of presence is set, and the
// value's bytes lie at values + r * stride; for a text, those bytes are a
// uint32_t offset and the NUL-terminated text lies at texts + offset.  Bit r
// is (bits[r / 8] >> (r % 8)) & 1.  The chunk's first object has ordinal
// chunk << chunkShift(type).
#pragma once

#include <cstddef>
#include <cstdint>

#include "storeimpl.h"

namespace zk {

struct ColumnRun {
  const uint8_t* values = nullptr;
  uint32_t stride = 0;  // bytes from one object's value to the next
  const uint8_t* presence = nullptr;
  const uint8_t* tombstones = nullptr;
  uint32_t rows = 0;
  bool text = false;
  const uint8_t* texts = nullptr;  // of a text column: where the offsets count from
};

// The chunks of a class (0 for an unknown one) and the rows of a full chunk
// as a power of two.
size_t chunkCount(uint32_t typeNumber);
unsigned chunkShift(uint32_t typeNumber);

// The run of path's values in chunk; false when the path did not resolve,
// crosses a reference, or the chunk does not exist.  Valid until the next
// object change.
bool columnRun(const ResolvedPath& path, size_t chunk, ColumnRun& run);

}  // namespace zk

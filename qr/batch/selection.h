// A batch of candidate objects and the selection vectors that say which of
// them a node of a batch program works on.
#pragma once

#include <cstdint>

#include "qr/kernel.h"

// The objects of one call: positions 0 .. count-1 of objects.
struct zqrBatch {
  zpiHandle<zzObj>* objects = nullptr;
  uint32_t count = 0;
};

// Positions of a batch in ascending order.  Null positions stand for the
// dense run 0 .. count-1, which keeps the loops over whole batches free of
// indirection so that the compiler can vectorise them.
struct zqrSelection {
  const uint32_t* positions = nullptr;
  uint32_t count = 0;

  bool isDense() const { return positions == nullptr; }
  uint32_t at(uint32_t i) const { return positions == nullptr ? i : positions[i]; }
};

template <class Body>
inline void forEachSelected(const zqrSelection& selection, Body&& body) {
  if (selection.isDense()) {
    for (uint32_t p = 0; p < selection.count; ++p) body(p);
  } else {
    for (uint32_t i = 0; i < selection.count; ++i) body(selection.positions[i]);
  }
}

// The positions of selection whose keep entry is nonzero, written to out.
// When every position is kept the selection itself comes back, so that a
// dense run stays dense.
inline zqrSelection selectWhere(const zqrSelection& selection, const uint8_t* keep, uint32_t* out) {
  uint32_t kept = 0;
  forEachSelected(selection, [&](uint32_t p) {
    out[kept] = p;
    kept += keep[p] != 0 ? 1U : 0U;
  });
  if (kept == selection.count) return selection;
  return {out, kept};
}

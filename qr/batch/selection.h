// A batch of candidate objects and the selection vectors that say which of
// them a node of a batch program works on.
#pragma once

#include <cstdint>
#include <cstring>

#include "qr/kernel.h"

// The objects of one call: positions 0 .. count-1 of objects.  A stretch's
// objects are consecutive live objects of one chunk of the store, whose
// values its leaves read in place (ztiQuery::stretchRun).  serial is the
// batch's number in its program, so that a leaf read for the whole batch is
// not read again by the other places that name its path.
struct zqrBatch {
  zpiHandle<zzObj>* objects = nullptr;
  uint32_t count = 0;
  bool stretch = false;
  uint64_t serial = 0;
  // Of a stretch, objects[0] is always made; the others may wait until a
  // node reads the objects one by one, and asks for them all (handles).
  mutable bool handlesMade = true;

  zpiHandle<zzObj>* handles() const {
    if (!handlesMade) zpiStretchHandles(objects, 1, count);
    handlesMade = true;
    return objects;
  }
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

// The dense loops are compiled twice on x86-64: for the baseline and for
// AVX2, which this processor has when zqrWideVectors is set (asked once,
// when the library loads).  The baseline has no 64-bit comparison in its
// vectors, so without the second form a comparison of integers would stay a
// loop of single values.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZQR_WIDE_VECTORS 1
extern const bool zqrWideVectors;

// body by value: its captures are then this function's own, which no store
// through a column can change.
template <class Body>
__attribute__((target("avx2"))) void zqrDenseWide(uint32_t count, Body body) {
  for (uint32_t p = 0; p < count; ++p) body(p);
}
#endif

// The count and positions are copied first: the bodies store bytes, which
// may alias anything for all the compiler knows, and a loop whose bound it
// must read again after every store does not vectorise.
template <class Body>
inline void forEachSelected(const zqrSelection& selection, Body&& body) {
  const uint32_t count = selection.count;
  if (selection.isDense()) {
#ifdef ZQR_WIDE_VECTORS
    if (zqrWideVectors) return zqrDenseWide(count, body);
#endif
    for (uint32_t p = 0; p < count; ++p) body(p);
  } else {
    const uint32_t* positions = selection.positions;
    for (uint32_t i = 0; i < count; ++i) body(positions[i]);
  }
}

// Entries of masks are 0 or 1, so eight of them are counted at once: the
// multiplication sums a word's bytes into its top byte (a popcount would be
// a library call on the baseline processor).
inline uint32_t sumOfBytes(uint64_t word) {
  return static_cast<uint32_t>((word * 0x0101010101010101ULL) >> 56);
}

#ifdef ZQR_WIDE_VECTORS
// 32 entries per step: the sums of absolute differences against zero add
// each eight bytes into a 64-bit lane.
__attribute__((target("avx2"))) inline uint32_t zqrCountOnesWide(const uint8_t* keep,
                                                                 uint32_t count) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  uint32_t p = 0;
  for (; p + 32 <= count; p += 32) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + p));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bytes, zero));
  }
  uint64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), sums);
  auto kept = static_cast<uint32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  for (; p < count; ++p) kept += keep[p];
  return kept;
}
#endif

// How many of the first count entries of keep are 1 (entries are 0 or 1).
inline uint32_t countOnes(const uint8_t* keep, uint32_t count) {
#ifdef ZQR_WIDE_VECTORS
  if (zqrWideVectors) return zqrCountOnesWide(keep, count);
#endif
  uint32_t kept = 0;
  uint32_t p = 0;
  for (; p + 8 <= count; p += 8) {
    uint64_t word = 0;
    std::memcpy(&word, keep + p, 8);
    kept += sumOfBytes(word);
  }
  for (; p < count; ++p) kept += keep[p];
  return kept;
}

// How many positions of selection have keep entry 1 (entries are 0 or 1).
// Summed in a local: a sum kept in memory would be stored back after every
// byte read, which may alias it for all the compiler knows.
inline uint32_t countWhere(const zqrSelection& selection, const uint8_t* keep) {
  if (selection.isDense()) return countOnes(keep, selection.count);
  const uint32_t* positions = selection.positions;
  const uint32_t count = selection.count;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) kept += keep[positions[i]];
  return kept;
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

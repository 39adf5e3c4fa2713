// Every fixed size and count of the kernel's own pieces, each with why it is
// that number and what a caller sees past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

// What one compiled regular expression may cost the matcher in memory: its
// program and the cache of states its DFA builds while matching.  Each
// compiled pattern has its own, so one pattern's texts never spend another's.
// It bounds what a hostile pattern can take from the process.  When the DFA
// runs out of it on a text, that match finishes in RE2's NFA, still linear in
// the text (see kRegexMaxProgramSize).  Past it at compile time: zz_regcomp
// fails with ZZ_REG_ESIZE.
inline constexpr int64_t kRegexMemoryBudget = int64_t{8} << 20;

// The largest repetition count, and the largest product of counts nested in
// one another: RE2's own bound, which unrolls every counted repetition.  A
// count too long to read counts as past it.  Past it: ZZ_REG_ESIZE, where
// RE2 alone would take an unreadable count for literal text.
inline constexpr int64_t kRegexMaxRepeat = 1000;

// Instructions of one compiled program.  A whole-text match costs at most
// 10 to 20 ns per byte of text for each instruction (RE2's NFA, which takes
// over when a pattern's DFA outgrows kRegexMemoryBudget; measured), so this
// bounds the time per byte of any accepted pattern at about 100 microseconds.
// Almost every pattern stays in the DFA, at a few ns per byte whatever its
// size.  It still takes every single counted repetition up to
// kRegexMaxRepeat (a{0,1000}b: 2005, (a|b){0,1000}c: 4005).  Past it:
// ZZ_REG_ESIZE.
inline constexpr int kRegexMaxProgramSize = 5000;

// Entries each report list (log lines, assertion reports, signalled errors)
// keeps for tests and tools to read back.  A long-running process that keeps
// reporting must not grow without bound.  Past it: the oldest entry is
// dropped for each new one.
inline constexpr size_t kReportListEntries = size_t{1} << 16;

// Bytes of the persistent store region, a fixed static block so that
// addresses inside it identify persistent storage.  Past it: the region's
// allocations fail, and the arrays in it refuse to grow.
inline constexpr size_t kPersistentRegionBytes = size_t{8} << 20;

// Candidates a query thread qualifies at a time, taking the next run when it
// is done: a full chunk of a class of a few attributes (kChunkRowsShift), so
// that a scan's run is one chunk's column cells and presence bits.  A run
// must be long enough that handing it out (one atomic step) costs nothing
// beside evaluating it, and short enough that threads that wake late or run
// slowly still share the work evenly: the last run taken is the query's
// tail.  Past it: a query uses no more threads than it has runs, so a few
// candidates are qualified by the calling thread alone however many threads
// were asked for.
inline constexpr size_t kQueryRunCandidates = 4096;

// Candidates handed to a qualifier in one qualifyBatch call.  Enough for the
// plug-in to fill its batches, few enough that the positions it writes back
// stay in the first-level cache.  Past it: a run is handed over in several
// calls; the answers do not change.
inline constexpr size_t kQualifyBatchCandidates = 4096;

// Microseconds a pool worker that finished a job keeps watching for the
// next one before it sleeps, and a caller watches its workers finish before
// it sleeps on them.  Waking a sleeping thread costs 20 to 40 microseconds
// on a virtual machine, as much as a helper's whole share of a short query,
// and queries often come one after another; the watch costs a processor
// that long after each job, which others at work barely notice.  Past it:
// the worker sleeps and is woken as before; nothing else changes.
inline constexpr unsigned kWorkerWatchMicroseconds = 200;
inline constexpr unsigned kCallerWatchMicroseconds = 100;

// Tries a locker makes (with a pause between them, some 30 to 100 ns each)
// before it sleeps on a kernel mutex that another thread holds: about the
// time a parse holds the plug-in's lock, times the helpers of a query that
// queue on it at once.  Waking a sleeper costs 20 to 40 microseconds on a
// virtual machine.  Past it: the locker sleeps until the mutex is free, as
// any mutex's waiter does.
inline constexpr unsigned kMutexSpinTries = 1000;

// Consecutive index candidates of one chunk that are handed to a qualifier as
// a stretch, read in place, rather than with the scattered ones around them.
// A stretch costs a call and a batch of its own, which a few objects do not
// repay.  Past it or below it: the answers do not change.
inline constexpr size_t kIndexStretchCandidates = 32;

// Objects in a full chunk of a class (a power of two, as log2): large
// enough that per-chunk work vanishes in a scan, small enough that the
// columns of a few attributes of one chunk stay in cache.  A class's first
// chunk starts at kMinChunkRows and doubles up to it.
inline constexpr unsigned kChunkRowsShift = 12;
static_assert(kQueryRunCandidates == size_t{1} << kChunkRowsShift,
              "a scan's run is one full chunk");
inline constexpr uint32_t kMinChunkRows = 8;

// Bytes a chunk's cells may take before a wide class gets fewer objects per
// chunk (down to kMinChunkRows), so that a class of many attributes does not
// set aside thousands of rows of them.
inline constexpr uint64_t kChunkTargetBytes = uint64_t{16} << 20;

// Chunk blocks of at least kRegionBlockBytes are carved from the store's
// own regions rather than the heap, so that a scan or an index's scattered
// reads over many full chunks cross few pages: each of them costs an address
// translation, and on 4 KB pages the cold reads of an index's candidates
// wait on those more than on the lines.  Smaller blocks (a class of a few
// objects, a first chunk that starts small) stay on the heap.  Regions are
// asked for 2 MB pages only once the store's blocks in them pass
// kHugeRegionThresholdBytes: a 2 MB page is faulted in whole, so a small
// store would pay up to 2 MB for its last region's tail.  A region is
// kFirstRegionBytes, each next one as large as all before it up to
// kMaxRegionBytes (a block larger than that has a region of its own).  Past
// them, or where the system gives no 2 MB pages: the blocks are the same,
// read at the same addresses' cost as before; answers never change.
inline constexpr uint64_t kRegionBlockBytes = uint64_t{64} << 10;
inline constexpr uint64_t kHugeRegionThresholdBytes = uint64_t{8} << 20;
inline constexpr uint64_t kHugePageBytes = uint64_t{2} << 20;
inline constexpr uint64_t kFirstRegionBytes = uint64_t{4} << 20;
inline constexpr uint64_t kMaxRegionBytes = uint64_t{64} << 20;

// Bytes of one object's cells over all its columns, and columns of a class.
// Offsets inside a chunk are computed in 64 bits from these.  Past it: the
// class definition is refused.
inline constexpr uint64_t kMaxRowBytes = uint64_t{1} << 30;

// Columns of all the store's classes together (each leaf of an attribute,
// through embedded objects and arrays, is a column).  A layout costs about
// 24 bytes a column before it holds any object, and an embedded class
// repeats its target's columns: without a bound a few bytes of a damaged
// schema declare gigabytes of layout, and defining them takes seconds.
// 2 Mi columns hold a record with an array of two million elements (a 16 MB
// line of JSON numbers).  Past it: defineClass refuses.
inline constexpr uint64_t kMaxStoreColumns = uint64_t{1} << 21;

// An object's handle is its type number and its ordinal in its class packed
// in 64 bits: 24 bits of type numbers, 40 of ordinals.  Past them:
// defineClass and createObject refuse.
inline constexpr unsigned kOrdinalBits = 40;
inline constexpr uint32_t kMaxClasses = (uint32_t{1} << 24) - 2;

// A text column's cell holds a 32-bit offset into its chunk's text area, so
// the texts of one chunk take at most 4 GiB.  Past it: the text write fails.
inline constexpr uint64_t kMaxChunkTextBytes = UINT32_MAX;

}  // namespace zk

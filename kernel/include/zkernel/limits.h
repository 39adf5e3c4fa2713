// Every fixed size and count of the kernel's own pieces, each with why it is
// that number and what a caller sees past it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zk {

// What one compiled regular expression may cost the matcher in memory.  It
// bounds what a hostile pattern (say a{1000}{1000}) can take from the
// process while matching stays linear in the text.  Past it: zz_regcomp
// fails with ZZ_REG_BADPAT, as for a pattern that does not compile.
inline constexpr int64_t kRegexMemoryBudget = int64_t{8} << 20;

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
// is done.  A run must be long enough that handing it out (one atomic step)
// and starting a thread with a tree of its own for it (a parse) cost little
// beside evaluating it, and short enough that threads that start late or run
// slowly still share the work evenly.  Past it: a query uses no more threads
// than it has runs, so a few candidates are qualified by the calling thread
// alone however many threads were asked for.
inline constexpr size_t kQueryRunCandidates = 8192;

}  // namespace zk

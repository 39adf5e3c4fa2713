// The kernel's query path: qualify the objects of a class with a predicate
// through the installed plug-in.  There is one path; callers that want the
// objects in a list, callers that stream them and the zqr tool all run it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "zkernel/export.h"
#include "zkernel/limits.h"
#include "zkernel/objects.h"
#include "zkernel/plugin.h"

namespace zk {

// Receives the qualifying objects of a query as runs of consecutive
// qualifying objects, in ascending creation order over all runs.  It is
// called on the thread that runs the query, never from two threads at once,
// and the run's storage lives only for the call.
class ZK_EXPORT QuerySink {
 public:
  virtual ~QuerySink();
  virtual void qualifying(const zpiHandle<zzObj>* objects, size_t count) = 0;
  // A sink that wants only how many objects qualify: the query then keeps no
  // list of them, calls counted once with the number (stats.qualified) and
  // never qualifying.
  virtual bool countsOnly() const;
  virtual void counted(size_t count);
};

// Makes one qualifier for the class and predicate, or null.
using QualifierFactory = std::function<std::unique_ptr<zzVirtualObjectQualifier>(
    uint32_t typeNumber, const char* predicate)>;

// How the candidates are handed to the qualifiers: a batch at a time (what
// the kernel does), or one qualifies call per object (the reference, and
// what kernels that know only qualifies do).
enum class Evaluation { batch, objectAtATime };

struct QueryOptions {
  // Threads that qualify the candidates, the calling one included: the
  // others are the kernel's worker pool (zkernel/workers.h).  Each makes and
  // prepares a qualifier of its own on its own thread (a qualifier is used
  // by one thread at a time) and takes runs of consecutive candidates until
  // none are left; a worker that wakes when none are left makes none.  Never
  // more threads than runs.  0 counts as 1.
  unsigned threads = 1;
  // Makes each thread's qualifier; empty: the installed plug-in's
  // createObjectQualifier.
  QualifierFactory makeQualifier;
  // The query stops once this many objects qualified: the first ones in
  // creation order, whether or not an index chose the candidates.
  size_t limit = SIZE_MAX;
  // Candidates in one run (0 counts as 1); the default suits real work,
  // tests take short runs to see many threads over a few objects.
  size_t run = kQueryRunCandidates;
  Evaluation evaluation = Evaluation::batch;
};

enum class QueryOutcome {
  accepted,     // the predicate was prepared and the candidates qualified
  noQualifier,  // no plug-in is installed, or it made no qualifier
  rejected,     // no predicate, or it did not prepare (the plug-in signalled why)
};

struct QueryStats {
  QueryOutcome outcome = QueryOutcome::rejected;
  size_t candidates = 0;          // objects handed to qualifies
  size_t qualified = 0;           // handed to the sink
  size_t evaluationFailures = 0;  // qualifies answered false with status 0
  bool indexUsed = false;
  double prepareSeconds = 0;  // making and preparing the calling thread's qualifier
  double keySeconds = 0;      // the lookup key and the index's candidates
  double qualifySeconds = 0;  // the candidates' list, the other threads' qualifiers, qualifies
  unsigned threads = 0;       // that made a qualifier, the calling one included

  bool accepted() const { return outcome == QueryOutcome::accepted; }
};

// Makes and prepares the calling thread's qualifier, builds its lookup key,
// selects the candidates through an index when one serves (all objects of
// the class otherwise), qualifies them on as many threads as asked
// and as there are runs, and hands the qualifying ones to sink.  Nothing
// reaches the sink unless the query is accepted.  A thread whose qualifier
// cannot be made or prepared leaves its part to the others; an exception
// thrown on any thread is rethrown here once all have stopped.
ZK_EXPORT QueryStats runQuery(uint32_t typeNumber, const char* predicate,
                              const QueryOptions& options, QuerySink& sink);

// The same path, single-threaded through the installed plug-in, with the
// qualifying objects collected.
struct QueryResult {
  bool accepted = false;                  // the predicate was prepared
  std::vector<zpiHandle<zzObj>> objects;  // the qualifying objects, in creation order
  size_t candidates = 0;                  // objects handed to qualifies
  size_t qualified = 0;
  size_t evaluationFailures = 0;  // qualifies answered false with status 0
  bool indexUsed = false;
};

ZK_EXPORT QueryResult runQuery(uint32_t typeNumber, const char* predicate,
                               Evaluation evaluation = Evaluation::batch);

}  // namespace zk

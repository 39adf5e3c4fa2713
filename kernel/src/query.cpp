// The kernel's query path: a qualifier per thread, the calling thread's lookup
// key to choose the candidates, and the candidates handed to the qualifiers a
// batch at a time.
#include "zkernel/query.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>

#include "columns.h"
#include "zkernel/lookupkey.h"
#include "zkernel/store.h"
#include "zkernel/workers.h"

namespace zk {

QuerySink::~QuerySink() = default;
bool QuerySink::countsOnly() const { return false; }
void QuerySink::counted(size_t) {}

namespace {

// The plug-in made the qualifier; destroying it through its virtual
// destructor hands it back, on every way out of the query.
using QualifierPtr = std::unique_ptr<zzVirtualObjectQualifier>;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

QualifierPtr pluginQualifier(uint32_t typeNumber, const char* predicate) {
  zpiQueryPlugin* plugin = installedQueryPlugin();
  if (plugin == nullptr) return nullptr;
  return QualifierPtr(plugin->createObjectQualifier(typeNumber, predicate));
}

QualifierPtr makeQualifier(uint32_t typeNumber, const char* predicate,
                           const QueryOptions& options) {
  return options.makeQualifier ? options.makeQualifier(typeNumber, predicate)
                               : pluginQualifier(typeNumber, predicate);
}

// The calling thread's prepared qualifier, or the outcome that stopped the
// query.  It alone decides whether the predicate is accepted and builds the
// lookup key.
QueryOutcome prepareFirst(uint32_t typeNumber, const char* predicate, const QueryOptions& options,
                          QualifierPtr& made) {
  if (predicate == nullptr) return QueryOutcome::rejected;
  made = makeQualifier(typeNumber, predicate, options);
  if (!made) return QueryOutcome::noQualifier;
  made->prepare();
  return made->isPrepared() ? QueryOutcome::accepted : QueryOutcome::rejected;
}

// An index serves only when the qualifier asked for one and the store can
// take the key; otherwise every object of the class is a candidate.
bool selectThroughIndex(zzVirtualObjectQualifier& qualifier,
                        std::vector<zpiHandle<zzObj>>& candidates, CandidateOrder order) {
  if (!qualifier.buildLookupKey(zpiHandle<zzObj>())) return false;
  const zzLookupKey* key = qualifier.getLookupKey();
  return key != nullptr && Store::instance().selectCandidates(*key, candidates, order);
}

// Creation order matters to every sink that lists objects, to a limit (the
// first ones in creation order) and to a qualifier that runs code of its own
// or prints per object.  A plain count of a qualifier that does neither gets
// the same answer in the index's order, which spares ordering the
// candidates: a few thousand of them cost more to order than to qualify.
// The object-by-object form, the reference, keeps creation order.
CandidateOrder candidateOrder(const zzVirtualObjectQualifier& qualifier,
                              const QueryOptions& options, const QuerySink& sink) {
  const bool orderFree = sink.countsOnly() && options.limit == SIZE_MAX &&
                         options.evaluation == Evaluation::batch && qualifier.answersInAnyOrder();
  return orderFree ? CandidateOrder::any : CandidateOrder::creation;
}

// The qualifying objects of one run of consecutive candidates.  Only the
// thread that took the run writes it, and each run has cache lines of its
// own, so that threads appending to neighbouring runs do not contend for one
// line.  The runs lie in creation order, so the sink gets them one after the
// other: nothing to merge or sort.  A sink that counts only gets no objects,
// so none are kept.
struct alignas(64) Run {
  std::vector<zpiHandle<zzObj>> qualifying;
  size_t qualified = 0;
  size_t failures = 0;
};

// What a query qualifies: the candidates an index chose, or every live
// object of a class, walked chunk by chunk in creation order without a list
// of them (a scan's objects of one chunk go to the qualifier as stretches).
struct Candidates {
  std::vector<zpiHandle<zzObj>> chosen;     // by an index
  const ClassLayout* chosenFrom = nullptr;  // their class
  const ClassLayout* scanned = nullptr;     // a scan of this class
  uint64_t scannedOrdinals = 0;             // the class's objects when the scan began
  size_t count = 0;                         // candidates

  size_t ordinals() const { return scanned != nullptr ? scannedOrdinals : chosen.size(); }
};

// The candidates cut into runs.  Without a limit every run is qualified, in
// whatever order, so the runs are split into one share of consecutive runs
// for each thread asked for: a thread takes the runs of its own share in
// ascending order, then those left in the shares after it.  Each thread then
// streams through memory of its own, which the processor's prefetchers
// follow, and a thread in the same place of the next query (the pool gives
// a caller the same workers in the same places) reads the share its caches
// already hold (docs/benchmarks.md, "P2 on 8 threads").  With a limit the
// runs go out in ascending order through one share, so that no run after
// the limit-th qualifying object is begun while an earlier one waits.
class Qualification {
 public:
  Qualification(Candidates& candidates, const QueryOptions& options, bool keepObjects)
      : candidates_(candidates),
        runLength_(std::max<size_t>(1, options.run)),
        limit_(options.limit),
        evaluation_(options.evaluation),
        keepObjects_(keepObjects),
        runs_((candidates.ordinals() + runLength_ - 1) / runLength_),
        shares_(shareCount(options)) {
    for (size_t share = 0; share < shares_.size(); ++share) {
      shares_[share].next.store(runs_.size() * share / shares_.size(), std::memory_order_relaxed);
      shares_[share].end = runs_.size() * (share + 1) / shares_.size();
    }
  }

  size_t runCount() const { return runs_.size(); }

  // Qualifies runs until none are left, or until runs already done hold
  // limit qualifying objects: every run not yet handed out lies after those,
  // so the first limit in creation order are already found or being found.
  // place: the thread's own share (any number; the caller's is 0).
  void work(zzVirtualObjectQualifier& qualifier, size_t place) {
    // No larger than the candidates: a few of an index's need no more.
    const size_t batch = std::max<size_t>(
        1, std::min({kQualifyBatchCandidates, runLength_, candidates_.ordinals()}));
    ThreadBuffers buffers(batch, candidates_.scanned != nullptr ? batch : 0);
    for (size_t taken = 0; taken < shares_.size(); ++taken) {
      Share& share = shares_[(place + taken) % shares_.size()];
      while (!stopped_.load(std::memory_order_relaxed) &&
             qualifiedInDoneRuns_.load(std::memory_order_relaxed) < limit_) {
        const size_t index = share.next.fetch_add(1, std::memory_order_relaxed);
        if (index >= share.end) break;
        qualifyRun(qualifier, index, buffers);
        // Without a limit nobody needs the sum, and every thread adding to one
        // line after every run would only pass that line around.
        if (limit_ != SIZE_MAX)
          qualifiedInDoneRuns_.fetch_add(runs_[index].qualified, std::memory_order_relaxed);
      }
    }
  }

  // Another thread failed: the others stop after their current run.
  void stop() { stopped_.store(true, std::memory_order_relaxed); }

  bool runsLeft() const {
    for (const Share& share : shares_)
      if (share.next.load(std::memory_order_relaxed) < share.end) return true;
    return false;
  }

  // A helper made its qualifier.
  void joined() { helpers_.fetch_add(1, std::memory_order_relaxed); }
  unsigned threads() const { return 1 + helpers_.load(std::memory_order_relaxed); }

  // Hands the qualifying objects to sink in creation order, the first limit
  // of them; after all threads have stopped.
  void deliver(QuerySink& sink, QueryStats& stats) const {
    for (const Run& run : runs_) {
      stats.evaluationFailures += run.failures;
      const size_t taken = std::min(run.qualified, limit_ - stats.qualified);
      if (taken > 0 && keepObjects_) sink.qualifying(run.qualifying.data(), taken);
      stats.qualified += taken;
    }
    if (!keepObjects_) sink.counted(stats.qualified);
  }

 private:
  // Consecutive runs, taken from the front by every thread that works on them.
  struct alignas(64) Share {
    std::atomic<size_t> next{0};
    size_t end = 0;
  };

  // One share for each thread asked for, no more than there are runs, or one
  // for all under a limit.
  std::vector<Share>::size_type shareCount(const QueryOptions& options) const {
    if (limit_ != SIZE_MAX) return 1;
    return std::max<size_t>(1, std::min<size_t>(options.threads, runs_.size()));
  }

  struct Buffers {
    std::vector<uint32_t> positions;
    std::vector<zpiHandle<zzObj>> handles;  // of a scan's stretch
  };

  // A thread's positions and handles for all its runs, kept for its next
  // query.  Made afresh they would come on pages freed at the end of the last
  // query, which glibc hands back to the system once more than 128 KB lies
  // free at the top of a thread's heap, and every page would fault in again:
  // microseconds of a helper's share of a short query.  Every entry is
  // written before it is read, so none is cleared.  A query run inside
  // another on the same thread (from a user operator) finds the thread's
  // buffers taken and makes its own.
  class ThreadBuffers {
   public:
    ThreadBuffers(size_t positions, size_t handles) : handles_(handles) {
      if (Buffers* spare = ThreadBuffers::spare()) buffers_ = std::exchange(*spare, Buffers{});
      if (buffers_.positions.size() < positions) buffers_.positions.resize(positions);
      if (buffers_.handles.size() < handles) buffers_.handles.resize(handles);
    }
    ~ThreadBuffers() {
      Buffers* spare = ThreadBuffers::spare();
      // The larger of the two stays, when a query inside this one left its own.
      if (spare != nullptr && entries(*spare) < entries(buffers_)) *spare = std::move(buffers_);
    }
    ThreadBuffers(const ThreadBuffers&) = delete;
    ThreadBuffers& operator=(const ThreadBuffers&) = delete;

    uint32_t* positions() { return buffers_.positions.data(); }
    zpiHandle<zzObj>* handles() { return buffers_.handles.data(); }
    // The longest stretch a scan hands over: handles for all of it.
    uint32_t stretch() const { return static_cast<uint32_t>(handles_); }

   private:
    static size_t entries(const Buffers& buffers) {
      return buffers.positions.size() + buffers.handles.size();
    }
    // Null once the thread's own were destroyed at its exit (a query run
    // from another thread-local object's destructor makes its own).
    static Buffers* spare() {
      thread_local bool gone = false;
      struct Kept {
        Buffers buffers;
        bool& gone;
        ~Kept() { gone = true; }
      };
      if (gone) return nullptr;
      thread_local Kept kept{{}, gone};
      return &kept.buffers;
    }
    size_t handles_;
    Buffers buffers_;
  };

  void qualifyRun(zzVirtualObjectQualifier& qualifier, size_t index, ThreadBuffers& buffers) {
    Run& run = runs_[index];
    const size_t begin = index * runLength_;
    const size_t end = std::min(candidates_.ordinals(), begin + runLength_);
    // Room for the whole run at once: growing it object by object would copy
    // it several times over, on memory touched for the first time each time.
    if (keepObjects_) run.qualifying.reserve(std::min(limit_, end - begin));
    if (candidates_.scanned == nullptr) {
      qualifyChosen(qualifier, run, candidates_.chosen.data() + begin, end - begin,
                    buffers.positions());
      return;
    }
    const uint32_t stretch = buffers.stretch();
    const uint32_t typeNumber = candidates_.scanned->typeNumber;
    forEachStretch(*candidates_.scanned, begin, end, stretch, [&](uint64_t first, uint32_t count) {
      zpiHandle<zzObj>* handles = buffers.handles();
      if (!keepObjects_ && evaluation_ == Evaluation::batch)
        return countStretch(qualifier, run, handleOf(packObjectId(typeNumber, first)), count,
                            handles);
      for (uint32_t i = 0; i < count; ++i)
        handles[i] = handleOf(packObjectId(typeNumber, first + i));
      qualifyObjects(qualifier, run, handles, count, true, buffers.positions());
      return run.qualified < limit_;
    });
  }

  // A count needs no handles of its own: the plug-in makes those it needs
  // (at a nanosecond per object, writing them all would cost a fifth of a
  // scan).  No call is longer than the objects still wanted, as below.
  bool countStretch(zzVirtualObjectQualifier& qualifier, Run& run, zpiHandle<zzObj> first,
                    uint32_t count, zpiHandle<zzObj>* room) {
    for (uint32_t done = 0; done < count && run.qualified < limit_;) {
      const auto size =
          static_cast<uint32_t>(std::min<size_t>(count - done, limit_ - run.qualified));
      room[0] = handleOf(idOf(first) + done);
      run.qualified += qualifier.qualifyStretchFrom(room, size, nullptr, run.failures);
      done += size;
    }
    return run.qualified < limit_;
  }

  // An index's candidates mostly ascend (always, unless a count asked for
  // them in any order), so where a range holds neighbours they lie as
  // stretches of one chunk: those are read in place as a scan's are, and the
  // scattered ones between them go as they are, in the same order.
  void qualifyChosen(zzVirtualObjectQualifier& qualifier, Run& run, zpiHandle<zzObj>* object,
                     size_t count, uint32_t* positions) {
    zpiHandle<zzObj>* const end = object + count;
    zpiHandle<zzObj>* scattered = object;  // the first not yet handed over
    zpiHandle<zzObj>* at = object;
    while (at != end && run.qualified < limit_) {
      at = mayBeginStretch(at, end);
      if (at == end) break;
      const size_t stretch = stretchAt(at, end);
      if (stretch < kIndexStretchCandidates) {
        at += stretch;
        continue;
      }
      if (scattered != at)
        qualifyObjects(qualifier, run, scattered, static_cast<size_t>(at - scattered), false,
                       positions);
      qualifyObjects(qualifier, run, at, stretch, true, positions);
      at += stretch;
      scattered = at;
    }
    if (scattered != at)
      qualifyObjects(qualifier, run, scattered, static_cast<size_t>(at - scattered), false,
                     positions);
  }

  // The first candidate from at on where a stretch long enough may begin,
  // or end: candidates have no repeats, so kIndexStretchCandidates
  // consecutive objects from at end at the id of at's plus one less than
  // that.  Scattered candidates cost this loop alone.
  static zpiHandle<zzObj>* mayBeginStretch(zpiHandle<zzObj>* at, zpiHandle<zzObj>* end) {
    constexpr size_t last = kIndexStretchCandidates - 1;
    for (; static_cast<size_t>(end - at) > last; ++at)
      if (idOf(at[last]) - idOf(at[0]) == last) return at;
    return end;
  }

  // How many candidates from at on are consecutive live objects of one
  // chunk: at least one, which is then not necessarily such an object.
  size_t stretchAt(const zpiHandle<zzObj>* at, const zpiHandle<zzObj>* end) const {
    // Candidates have no repeats and, in creation order, ascend, so the last
    // of a stretch long enough tells whether one starts here: scattered ones
    // cost this alone.  Each of a stretch is still checked below, so one is
    // never claimed among candidates in another order.
    const ClassLayout* cls = candidates_.chosenFrom;
    const uint64_t id = idOf(*at);
    if (cls == nullptr || static_cast<size_t>(end - at) < kIndexStretchCandidates ||
        idOf(at[kIndexStretchCandidates - 1]) != id + (kIndexStretchCandidates - 1))
      return 1;
    RowPlace place;
    if (!locateIn(cls, id, place)) return 1;
    const auto stop = static_cast<uint32_t>(std::min<uint64_t>(
        {place.chunk->rowCount, cls->chunkRows(), place.row + static_cast<uint64_t>(end - at),
         cls->objectCount - (id & ordinalMask) + place.row}));
    uint32_t row = place.row + 1;
    while (row < stop && idOf(at[row - place.row]) == id + (row - place.row)) ++row;
    return nextRemoved(*place.chunk, place.row, row) - place.row;
  }

  // A run needs no more than limit qualifying objects of its own either, and
  // no call is longer than the objects still wanted, so that no candidate
  // after the limit-th qualifying one is evaluated (or counted as a failure),
  // just as object by object.
  void qualifyObjects(zzVirtualObjectQualifier& qualifier, Run& run, zpiHandle<zzObj>* object,
                      size_t count, bool stretch, uint32_t* positions) {
    zpiHandle<zzObj>* const end = object + count;
    if (evaluation_ == Evaluation::objectAtATime) {
      for (; object != end && run.qualified < limit_; ++object) {
        int status = 0;
        if (qualifier.qualifies(*object, nullptr, &status))
          keep(run, object, 1);
        else if (status == 0)
          ++run.failures;
      }
      return;
    }
    while (object != end && run.qualified < limit_) {
      const size_t size = std::min(
          {kQualifyBatchCandidates, limit_ - run.qualified, static_cast<size_t>(end - object)});
      // A part of a stretch is a stretch.
      uint32_t* wanted = keepObjects_ ? positions : nullptr;
      const size_t found = stretch ? qualifier.qualifyStretch(object, size, wanted, run.failures)
                                   : qualifier.qualifyBatch(object, size, wanted, run.failures);
      if (keepObjects_)
        for (size_t i = 0; i < found; ++i) run.qualifying.push_back(object[positions[i]]);
      run.qualified += found;
      object += size;
    }
  }

  void keep(Run& run, const zpiHandle<zzObj>* object, size_t count) const {
    if (keepObjects_) run.qualifying.insert(run.qualifying.end(), object, object + count);
    run.qualified += count;
  }

  Candidates& candidates_;
  const size_t runLength_;
  const size_t limit_;
  const Evaluation evaluation_;
  const bool keepObjects_;
  std::vector<Run> runs_;
  std::vector<Share> shares_;
  alignas(64) std::atomic<size_t> qualifiedInDoneRuns_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<unsigned> helpers_{0};
};

// A helping thread: its own qualifier, made and prepared here so that its
// tree lives in memory this thread allocated, then runs until none are left.
// One that cannot be made or prepared leaves the work to the others, and one
// that wakes when every run is taken makes none: a parse for nothing would
// only hold up the caller, who waits for every helper.
void help(uint32_t typeNumber, const char* predicate, const QueryOptions& options,
          Qualification& qualification) {
  try {
    if (!qualification.runsLeft()) return;
    QualifierPtr qualifier = makeQualifier(typeNumber, predicate, options);
    if (!qualifier) return;
    qualification.joined();
    qualifier->prepare();
    if (qualifier->isPrepared()) qualification.work(*qualifier, helperPlace());
  } catch (...) {
    qualification.stop();
    throw;
  }
}

// The calling thread works with its own qualifier beside helpers from the
// kernel's worker pool; no more helpers than runs beyond its own.  Returns
// the threads that made a qualifier, the calling one included.
unsigned qualifyOnThreads(uint32_t typeNumber, const char* predicate, const QueryOptions& options,
                          zzVirtualObjectQualifier& first, Qualification& qualification) {
  const size_t wanted = std::max(1U, options.threads);
  const auto helpers =
      static_cast<unsigned>(std::max<size_t>(1, std::min(wanted, qualification.runCount())) - 1);
  runBeside(
      helpers, [&] { help(typeNumber, predicate, options, qualification); },
      [&] {
        try {
          qualification.work(first, 0);
        } catch (...) {
          qualification.stop();
          throw;
        }
      });
  return qualification.threads();
}

// Every live object of the class is a candidate.
void scanClass(uint32_t typeNumber, Candidates& candidates) {
  Store::instance();  // the store's state exists from here on
  const ClassLayout* cls = storeState().lockedLayout(typeNumber);
  if (cls == nullptr) return;
  candidates.scanned = cls;
  candidates.scannedOrdinals = cls->objectCount;
  candidates.count = cls->liveCount;
}

// Collects what the sink receives, for the callers that want a list.
class CollectingSink final : public QuerySink {
 public:
  explicit CollectingSink(std::vector<zpiHandle<zzObj>>& objects) : objects_(objects) {}
  void qualifying(const zpiHandle<zzObj>* objects, size_t count) override {
    objects_.insert(objects_.end(), objects, objects + count);
  }

 private:
  std::vector<zpiHandle<zzObj>>& objects_;
};

}  // namespace

QueryStats runQuery(uint32_t typeNumber, const char* predicate, const QueryOptions& options,
                    QuerySink& sink) {
  QueryStats stats;
  Clock::time_point start = Clock::now();
  QualifierPtr first;
  stats.outcome = prepareFirst(typeNumber, predicate, options, first);
  stats.prepareSeconds = secondsSince(start);
  if (!stats.accepted()) return stats;

  start = Clock::now();
  Candidates candidates;
  stats.indexUsed =
      selectThroughIndex(*first, candidates.chosen, candidateOrder(*first, options, sink));
  stats.keySeconds = secondsSince(start);

  start = Clock::now();
  if (stats.indexUsed) {
    candidates.count = candidates.chosen.size();
    candidates.chosenFrom = storeState().lockedLayout(typeNumber);
  } else {
    scanClass(typeNumber, candidates);
  }
  stats.candidates = candidates.count;
  Qualification qualification(candidates, options, !sink.countsOnly());
  stats.threads = qualifyOnThreads(typeNumber, predicate, options, *first, qualification);
  qualification.deliver(sink, stats);
  stats.qualifySeconds = secondsSince(start);
  return stats;
}

QueryResult runQuery(uint32_t typeNumber, const char* predicate, Evaluation evaluation) {
  QueryResult result;
  CollectingSink sink(result.objects);
  QueryOptions options;
  options.evaluation = evaluation;
  const QueryStats stats = runQuery(typeNumber, predicate, options, sink);
  result.accepted = stats.accepted();
  result.candidates = stats.candidates;
  result.qualified = stats.qualified;
  result.evaluationFailures = stats.evaluationFailures;
  result.indexUsed = stats.indexUsed;
  return result;
}

}  // namespace zk

// The kernel's query path: a qualifier per thread, the first one's lookup key
// to choose the candidates, and one qualifies call per candidate.
#include "zkernel/query.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "zkernel/lookupkey.h"
#include "zkernel/store.h"

namespace zk {

QuerySink::~QuerySink() = default;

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

// One prepared qualifier per thread, or the outcome that stopped the query.
QueryOutcome prepareQualifiers(uint32_t typeNumber, const char* predicate,
                               const QueryOptions& options, std::vector<QualifierPtr>& made) {
  if (predicate == nullptr) return QueryOutcome::rejected;
  const unsigned threads = std::max(1U, options.threads);
  for (unsigned i = 0; i < threads; ++i) {
    made.push_back(options.makeQualifier ? options.makeQualifier(typeNumber, predicate)
                                         : pluginQualifier(typeNumber, predicate));
    if (!made.back()) return QueryOutcome::noQualifier;
    made.back()->prepare();
    if (!made.back()->isPrepared()) return QueryOutcome::rejected;
  }
  return QueryOutcome::accepted;
}

// An index serves only when the qualifier asked for one and the store can
// take the key; otherwise every object of the class is a candidate.
bool selectThroughIndex(zzVirtualObjectQualifier& qualifier,
                        std::vector<zpiHandle<zzObj>>& candidates) {
  if (!qualifier.buildLookupKey(zpiHandle<zzObj>())) return false;
  const zzLookupKey* key = qualifier.getLookupKey();
  return key != nullptr && Store::instance().selectCandidates(*key, candidates);
}

// One thread's contiguous part of the candidates.  Its qualifying objects
// wait here until the shares before it have gone to the sink, so that the
// sink sees creation order whatever the threads' speeds.
struct Share {
  zpiHandle<zzObj>* begin = nullptr;
  zpiHandle<zzObj>* end = nullptr;
  std::vector<zpiHandle<zzObj>> qualifying;
  size_t failures = 0;
};

// A share needs no more than limit qualifying objects: the shares lie in
// creation order, so the first limit of all come from the earliest shares.
void qualifyShare(zzVirtualObjectQualifier& qualifier, size_t limit, Share& share) {
  for (zpiHandle<zzObj>* object = share.begin;
       object != share.end && share.qualifying.size() < limit; ++object) {
    int status = 0;
    if (qualifier.qualifies(*object, nullptr, &status))
      share.qualifying.push_back(*object);
    else if (status == 0)
      ++share.failures;
  }
}

std::vector<Share> splitIntoShares(std::vector<zpiHandle<zzObj>>& candidates, size_t count) {
  std::vector<Share> shares(count);
  const size_t per = (candidates.size() + count - 1) / count;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = std::min(candidates.size(), i * per);
    const size_t to = std::min(candidates.size(), from + per);
    shares[i].begin = candidates.data() + from;
    shares[i].end = candidates.data() + to;
  }
  return shares;
}

void qualifyAll(std::vector<QualifierPtr>& qualifiers, size_t limit, std::vector<Share>& shares) {
  if (shares.size() == 1) {
    qualifyShare(*qualifiers[0], limit, shares[0]);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(shares.size());
  for (size_t i = 0; i < shares.size(); ++i)
    workers.emplace_back(qualifyShare, std::ref(*qualifiers[i]), limit, std::ref(shares[i]));
  for (std::thread& worker : workers) worker.join();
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
  std::vector<QualifierPtr> qualifiers;
  stats.outcome = prepareQualifiers(typeNumber, predicate, options, qualifiers);
  stats.prepareSeconds = secondsSince(start);
  if (!stats.accepted()) return stats;

  start = Clock::now();
  std::vector<zpiHandle<zzObj>> candidates;
  stats.indexUsed = selectThroughIndex(*qualifiers[0], candidates);
  stats.keySeconds = secondsSince(start);

  start = Clock::now();
  if (!stats.indexUsed) candidates = Store::instance().objectsOf(typeNumber);
  stats.candidates = candidates.size();
  std::vector<Share> shares = splitIntoShares(candidates, qualifiers.size());
  qualifyAll(qualifiers, options.limit, shares);
  for (const Share& share : shares) {
    stats.evaluationFailures += share.failures;
    const size_t taken = std::min(share.qualifying.size(), options.limit - stats.qualified);
    if (taken > 0) sink.qualifying(share.qualifying.data(), taken);
    stats.qualified += taken;
  }
  stats.qualifySeconds = secondsSince(start);
  return stats;
}

QueryResult runQuery(uint32_t typeNumber, const char* predicate) {
  QueryResult result;
  CollectingSink sink(result.objects);
  const QueryStats stats = runQuery(typeNumber, predicate, QueryOptions{}, sink);
  result.accepted = stats.accepted();
  result.candidates = stats.candidates;
  result.qualified = stats.qualified;
  result.evaluationFailures = stats.evaluationFailures;
  result.indexUsed = stats.indexUsed;
  return result;
}

}  // namespace zk

// The kernel's query path: one qualifier per query, its lookup key to choose
// the candidates, and one qualifies call per candidate.
#include "zkernel/query.h"

#include <memory>

#include "zkernel/lookupkey.h"
#include "zkernel/plugin.h"
#include "zkernel/store.h"

namespace zk {

namespace {

// The plug-in made the qualifier; destroying it through its virtual
// destructor hands it back, on every way out of the query.
using QualifierPtr = std::unique_ptr<zzVirtualObjectQualifier>;

// An index serves only when the qualifier asked for one and the store can
// take the key; otherwise every object of the class is a candidate.
std::vector<zpiHandle<zzObj>> candidatesFor(uint32_t typeNumber,
                                            zzVirtualObjectQualifier& qualifier, bool& indexUsed) {
  std::vector<zpiHandle<zzObj>> candidates;
  indexUsed = false;
  if (qualifier.buildLookupKey(zpiHandle<zzObj>())) {
    const zzLookupKey* key = qualifier.getLookupKey();
    indexUsed = key != nullptr && Store::instance().selectCandidates(*key, candidates);
  }
  if (!indexUsed) candidates = Store::instance().objectsOf(typeNumber);
  return candidates;
}

}  // namespace

QueryResult runQuery(uint32_t typeNumber, const char* predicate) {
  QueryResult result;
  zpiQueryPlugin* plugin = installedQueryPlugin();
  if (plugin == nullptr || predicate == nullptr) return result;

  const QualifierPtr qualifier(plugin->createObjectQualifier(typeNumber, predicate));
  if (!qualifier) return result;
  qualifier->prepare();
  if (!qualifier->isPrepared()) return result;
  result.accepted = true;

  std::vector<zpiHandle<zzObj>> candidates =
      candidatesFor(typeNumber, *qualifier, result.indexUsed);
  result.candidates = candidates.size();
  for (zpiHandle<zzObj>& object : candidates) {
    int status = 0;
    if (qualifier->qualifies(object, nullptr, &status)) {
      result.objects.push_back(object);
    } else if (status == 0) {
      ++result.evaluationFailures;
    }
  }
  result.qualified = result.objects.size();
  return result;
}

}  // namespace zk

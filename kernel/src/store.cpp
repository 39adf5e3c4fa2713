// The store's indexes: made on a class's objects, asked for candidates.
#include "zkernel/store.h"

#include "storeimpl.h"

namespace zk {

// Hands index requests to the store's index set; only creation also touches the class layout,
// flagging it so that later object changes reach the index.
bool Store::createIndex(uint32_t typeNumber, std::string_view path) {
  ClassLayout* cls = impl_->lockedLayout(typeNumber);
  // Type number 0 or one past the last class fails here, before the index set is asked; a failed
  // create leaves the flag as it was.
  if (cls == nullptr || !impl_->indexes.create(typeNumber, path)) return false;
  cls->indexed = true;
  return true;
}

void Store::buildIndexes(uint32_t typeNumber) { impl_->indexes.refresh(typeNumber); }

bool Store::hasIndex(uint32_t typeNumber, std::string_view path) const {
  return impl_->indexes.has(typeNumber, path);
}

std::vector<std::string> Store::indexedPaths(uint32_t typeNumber) const {
  return impl_->indexes.paths(typeNumber);
}

bool Store::selectCandidates(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates,
                             CandidateOrder order) const {
  return impl_->indexes.select(key, candidates, order);
}

}  // namespace zk

// The ordered indexes of the store (first cut: no index can be created yet).
#include "indexset.h"

namespace zk {

struct IndexSet::Impl {};

IndexSet::IndexSet() : impl_(std::make_unique<Impl>()) {}
IndexSet::~IndexSet() = default;

bool IndexSet::create(uint32_t, std::string_view, const std::vector<zzObj*>&) { return false; }
bool IndexSet::has(uint32_t, std::string_view) const { return false; }
void IndexSet::remove(zzObj*, uint32_t) {}
void IndexSet::insert(zzObj*, uint32_t) {}
bool IndexSet::serves(const zzLookupKey&) const { return false; }
bool IndexSet::select(const zzLookupKey&, std::vector<zpiHandle<zzObj>>&) const { return false; }
void IndexSet::clear() {}

}  // namespace zk

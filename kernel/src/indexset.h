// The ordered indexes of the store.  An index reads its attribute through a
// ztiQuery of its own, so it needs nothing of the store's object layout; the
// store tells it when objects appear, change and go.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zkernel/lookupkey.h"
#include "zkernel/objects.h"

namespace zk {

class IndexSet {
 public:
  IndexSet();
  ~IndexSet();
  IndexSet(const IndexSet&) = delete;
  IndexSet& operator=(const IndexSet&) = delete;

  // Creates an index on a leaf path of the class (not across a reference) and
  // fills it with the existing objects; false when the path is not indexable.
  bool create(uint32_t typeNumber, std::string_view path, const std::vector<zzObj*>& existing);
  bool has(uint32_t typeNumber, std::string_view path) const;
  // Around every change of an object: take it out before, put it back after.
  void remove(zzObj* object, uint32_t typeNumber);
  void insert(zzObj* object, uint32_t typeNumber);
  // Whether some field of the key names an indexed path of its class.
  bool serves(const zzLookupKey& key) const;
  // The objects the fields on indexed paths select, in creation order; false
  // when no field names an indexed path (or none of those has a value of the
  // attribute's type), so that the caller scans the class instead.
  bool select(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates) const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk

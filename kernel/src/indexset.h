// The ordered indexes of the store.  An index reads its attribute through a
// ztiQuery of its own, so it needs nothing of the store's object layout; the
// store tells it when a class's objects appear, change or go, and the index
// sorts its entries again when it is next asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zkernel/lookupkey.h"
#include "zkernel/objects.h"
#include "zkernel/store.h"

namespace zk {

class IndexSet {
 public:
  IndexSet();
  ~IndexSet();
  IndexSet(const IndexSet&) = delete;
  IndexSet& operator=(const IndexSet&) = delete;

  // Creates an index on a leaf path of the class (not across a reference);
  // false when the path is not indexable.
  bool create(uint32_t typeNumber, std::string_view path);
  bool has(uint32_t typeNumber, std::string_view path) const;
  // After any change of the class's objects.
  void changed(uint32_t typeNumber);
  // Sorts the class's stale indexes now instead of when next asked.
  void refresh(uint32_t typeNumber);
  // Every index's entries, fresh, in a form for a database file; with
  // changedOnly, only those of indexes made or changed since they were
  // loaded or last saved.
  struct Saved {
    uint32_t typeNumber;
    std::string path;
    std::string bytes;
  };
  std::vector<Saved> save(bool changedOnly = false);
  // Creates the index from saved bytes (used in place when they are aligned:
  // they must outlive the index); false when they are not a saved index of
  // that attribute.
  bool load(uint32_t typeNumber, std::string_view path, const uint8_t* bytes, size_t size);
  // The paths indexed in a class.
  std::vector<std::string> paths(uint32_t typeNumber) const;
  // The objects the fields on indexed paths select, in creation order (or,
  // with CandidateOrder::any, in the walked index's order); false when no
  // field names an indexed path (or none of those has a value of the
  // attribute's type), so that the caller scans the class instead.
  bool select(const zzLookupKey& key, std::vector<zpiHandle<zzObj>>& candidates,
              CandidateOrder order) const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk

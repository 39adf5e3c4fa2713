// The objects of a data set's records, record 0 first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zkernel/objects.h"

namespace zqrtool {

// Where the records are a class's objects in creation order, none removed
// (a load into a new class, a database the tool wrote), record i is the
// object of ordinal i and they are named by their count: a list of a million
// handles is 8 MB written and faulted in.  Otherwise they are listed.
class RecordHandles {
 public:
  RecordHandles() = default;
  // Record i is the object of ordinal i of the class, for count records.
  static RecordHandles byOrdinal(uint32_t typeNumber, size_t count);

  size_t size() const { return typeNumber_ != 0 ? count_ : listed_.size(); }
  bool empty() const { return size() == 0; }
  zpiHandle<zzObj> operator[](size_t record) const;
  zpiHandle<zzObj> back() const { return (*this)[size() - 1]; }
  // Whether record i is the object of ordinal i, for every record.
  bool ordinalIsRecord() const { return typeNumber_ != 0; }

  void reserve(size_t count) { listed().reserve(count); }
  void push_back(zpiHandle<zzObj> object) { listed().push_back(object); }
  // The list itself, for a loader that adds to it or the store's calls that
  // take one: records named by ordinal are listed first.
  std::vector<zpiHandle<zzObj>>& listed();

 private:
  std::vector<zpiHandle<zzObj>> listed_;
  uint32_t typeNumber_ = 0;  // not 0: the records are this class's ordinals
  size_t count_ = 0;
};

}  // namespace zqrtool

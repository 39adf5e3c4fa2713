#include "recordhandles.h"

#include "zkernel/store.h"

namespace zqrtool {

RecordHandles RecordHandles::byOrdinal(uint32_t typeNumber, size_t count) {
  RecordHandles records;
  records.typeNumber_ = typeNumber;
  records.count_ = count;
  return records;
}

zpiHandle<zzObj> RecordHandles::operator[](size_t record) const {
  if (typeNumber_ == 0) return listed_[record];
  return zk::Store::instance().objectAt(typeNumber_, record);
}

std::vector<zpiHandle<zzObj>>& RecordHandles::listed() {
  if (typeNumber_ != 0) {
    // The class may have grown since (a load onto a database appends to it):
    // the records are still its first count objects.
    const zk::Store& store = zk::Store::instance();
    listed_.clear();
    listed_.reserve(count_);
    for (size_t record = 0; record < count_; ++record)
      listed_.push_back(store.objectAt(typeNumber_, record));
    typeNumber_ = 0;
    count_ = 0;
  }
  return listed_;
}

}  // namespace zqrtool

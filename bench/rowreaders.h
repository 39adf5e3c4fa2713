// Two ways native code reads a row: through the kernel's store, one resolve
// per attribute it names (the only access to an object's bytes the kernel
// gives), and from plain arrays of the same values (what no store can beat).
// The native predicates are templates over these, so both run the same test.
#pragma once

#include <cstring>
#include <memory>

#include "dataset.h"
#include "zkernel/objects.h"

namespace bench {

// The five attribute paths of the Row class, resolved once.
class StoreAttributes {
 public:
  explicit StoreAttributes(uint32_t typeNumber);
  const ztiQuery& age() const { return *age_; }
  const ztiQuery& price() const { return *price_; }
  const ztiQuery& tax() const { return *tax_; }
  const ztiQuery& name() const { return *name_; }
  const ztiQuery& score() const { return *score_; }

 private:
  std::unique_ptr<ztiQuery> age_, price_, tax_, name_, score_;
};

// One object of the store.  Every generated row has every value; an object
// that cannot be read sets `unreadable`, which makes its engine's count
// wrong on purpose so that the count check reports it.
class StoreRow {
 public:
  StoreRow(const StoreAttributes& attributes, zpiHandle<zzObj> object)
      : attributes_(attributes), object_(object) {}
  int64_t age() const { return read<int64_t>(attributes_.age()); }
  int64_t price() const { return read<int64_t>(attributes_.price()); }
  int64_t tax() const { return read<int64_t>(attributes_.tax()); }
  double score() const { return read<double>(attributes_.score()); }
  const char* name() const {
    const void* value = address(attributes_.name());
    return value != nullptr ? static_cast<const char*>(value) : "";
  }
  mutable bool unreadable = false;

 private:
  const void* address(const ztiQuery& path) const {
    zpiHandle<zzObj> holder;
    const void* value = nullptr;
    if (path.resolve(object_, zzModeRead, holder, value) == 0 || value == nullptr)
      unreadable = true;
    return value;
  }
  template <class T>
  T read(const ztiQuery& path) const {
    const void* value = address(path);
    T result{};
    if (value != nullptr) std::memcpy(&result, value, sizeof result);
    return result;
  }

  const StoreAttributes& attributes_;
  mutable zpiHandle<zzObj> object_;
};

class ArrayRow {
 public:
  ArrayRow(const Rows& rows, size_t index) : rows_(rows), index_(index) {}
  int64_t age() const { return rows_.age[index_]; }
  int64_t price() const { return rows_.price[index_]; }
  int64_t tax() const { return rows_.tax[index_]; }
  double score() const { return rows_.score[index_]; }
  const char* name() const { return rows_.name[index_].data(); }
  static constexpr bool unreadable = false;

 private:
  const Rows& rows_;
  size_t index_;
};

}  // namespace bench

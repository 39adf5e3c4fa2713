// Three ways native code reads a row: through the kernel's store, one resolve
// per attribute it names; from the store's columns, one ztiQuery::columnRun
// per attribute for each run of objects that lie in one chunk (its values as
// an array, a text's as offsets into the chunk's texts); and from plain
// arrays of the same values (what no store can beat).  The native predicates
// are templates over these, so all run the same test.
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

// The attributes a test reads from columns, as bits.
enum ColumnBits : unsigned {
  ageColumn = 1,
  priceColumn = 2,
  taxColumn = 4,
  scoreColumn = 8,
  nameColumn = 16
};

// The cells of one run of consecutive objects, for the attributes a test
// reads: every number of the Row class is 8 bytes wide, and a name's cell is
// its offset into the chunk's texts.
struct ColumnRuns {
  const uint8_t* age = nullptr;
  const uint8_t* price = nullptr;
  const uint8_t* tax = nullptr;
  const uint8_t* score = nullptr;
  const uint8_t* nameOffsets = nullptr;
  const char* texts = nullptr;
  // The runs of first and the count - 1 objects after it in its class; false
  // when the store does not keep their values side by side, or one of them
  // has no value (every generated row has every value).  The presence bits
  // are read only where the chunk does not say that the column is complete.
  bool read(const StoreAttributes& attributes, unsigned columns, zpiHandle<zzObj> first,
            size_t count);
};

class ColumnRow {
 public:
  ColumnRow(const ColumnRuns& runs, size_t index) : runs_(runs), index_(index) {}
  int64_t age() const { return cell<int64_t>(runs_.age); }
  int64_t price() const { return cell<int64_t>(runs_.price); }
  int64_t tax() const { return cell<int64_t>(runs_.tax); }
  double score() const { return cell<double>(runs_.score); }
  const char* name() const { return runs_.texts + cell<uint32_t>(runs_.nameOffsets); }

 private:
  template <class T>
  T cell(const uint8_t* values) const {
    T value;
    std::memcpy(&value, values + index_ * sizeof(T), sizeof value);
    return value;
  }
  const ColumnRuns& runs_;
  size_t index_;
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

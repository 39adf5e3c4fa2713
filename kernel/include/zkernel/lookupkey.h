// Index lookup keys and their fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zkernel/export.h"
#include "zkernel/objects.h"

enum zzRelatOp : int {
  zzNoRelatOp = 0,
  zzLessThan = 1,
  zzLessThanEqual = 2,
  zzEqual = 3,
  zzGreaterThan = 4,
  zzGreaterThanEqual = 5,
};

// One condition of a key: attribute (a path of the class `id`) OP value.  The
// field neither owns nor frees its value: a number in the attribute's storage,
// or 8-bit NUL-terminated text for a text attribute of any width.  A path
// that names no attribute of the class is reported (zzSignal) when the field
// is made.
class ZK_EXPORT zzLookupFieldBase {
 public:
  zzLookupFieldBase(uint32_t id, const char* path, void* value);
  virtual ~zzLookupFieldBase();
  zzLookupFieldBase(const zzLookupFieldBase&) = delete;
  zzLookupFieldBase& operator=(const zzLookupFieldBase&) = delete;

  virtual zzRelatOp getRelatOp() const = 0;
  virtual uint32_t getID() const;
  virtual int getType() const;         // the attribute's base type, 0 if unknown
  virtual uint32_t getLength() const;  // bytes of the value, a text's NUL included
  virtual void* getValue() const;
  virtual void nullify();  // forgets the value pointer
  virtual bool isNamed(const char* path) const;

  const std::string& getPath() const { return path_; }

 private:
  uint32_t id_;
  std::string path_;
  void* value_;
  int type_;
  uint32_t length_;
};

#define ZZ_LOOKUP_FIELD(Name, Op)                                                            \
  class ZK_EXPORT Name : public zzLookupFieldBase {                                          \
   public:                                                                                   \
    Name(uint32_t id, const char* path, void* value) : zzLookupFieldBase(id, path, value) {} \
    zzRelatOp getRelatOp() const override { return Op; }                                     \
  };
ZZ_LOOKUP_FIELD(zzLessThanLookupField, zzLessThan)
ZZ_LOOKUP_FIELD(zzLessThanEqualLookupField, zzLessThanEqual)
ZZ_LOOKUP_FIELD(zzEqualLookupField, zzEqual)
ZZ_LOOKUP_FIELD(zzGreaterThanLookupField, zzGreaterThan)
ZZ_LOOKUP_FIELD(zzGreaterThanEqualLookupField, zzGreaterThanEqual)
#undef ZZ_LOOKUP_FIELD

// The fields a query hands the kernel for an index lookup.  Records the fields
// added to it without owning them.
class ZK_EXPORT zzLookupKey {
 public:
  zzLookupKey(uint32_t typeNumber, int expectedFields);
  ~zzLookupKey();
  zzLookupKey(const zzLookupKey&) = delete;
  zzLookupKey& operator=(const zzLookupKey&) = delete;

  int addField(zzLookupFieldBase& field);  // 1
  uint32_t getNumberOfFields() const { return static_cast<uint32_t>(fields_.size()); }
  zzLookupFieldBase* const* getFields() const { return fields_.data(); }
  zzLookupFieldBase* getField(uint32_t index) const { return fields_[index]; }
  void clearField(uint32_t index) { fields_[index] = nullptr; }
  uint32_t getTypeNumber() const { return typeNumber_; }
  // Whether an index of the store can serve the key (some field names an
  // indexed path of the key's class).
  bool anyIndex(zpiHandle<zzObj>& handle) const;

 private:
  uint32_t typeNumber_;
  std::vector<zzLookupFieldBase*> fields_;
};

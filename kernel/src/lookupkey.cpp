// Index lookup keys and their fields.
#include "zkernel/lookupkey.h"

#include <cstring>

#include "zkernel/errors.h"
#include "zkernel/store.h"

// Signalled when a field names no attribute of its class; the plug-in makes
// its fields with reports silenced.
const zzError zpieLookupFieldPath{4103,
                                  "lookup field path does not name an attribute of its class"};

zzLookupFieldBase::zzLookupFieldBase(uint32_t id, const char* path, void* value)
    : id_(id), path_(path != nullptr ? path : ""), value_(value), type_(0), length_(0) {
  // The attribute's type tells the kernel how to read the value bytes; an
  // unresolvable path leaves the field typeless, and indexes ignore it.
  ztiBaseType baseType = ztiNone;
  bool stringFlag = false;
  bool crossesReference = false;
  int success = 0;
  const ztiQuery query(id, path_.c_str(), baseType, stringFlag, crossesReference, success);
  if (success == 0) {
    zzSignal(2, zpieLookupFieldPath, nullptr);
    return;
  }
  type_ = static_cast<int>(baseType);
  if (stringFlag) {
    // Texts are handed over as 8-bit NUL-terminated text whatever the width.
    length_ = value_ != nullptr
                  ? static_cast<uint32_t>(std::strlen(static_cast<const char*>(value_)) + 1)
                  : 0;
  } else {
    length_ = zk::baseTypeSize(baseType);
  }
}

zzLookupFieldBase::~zzLookupFieldBase() = default;

uint32_t zzLookupFieldBase::getID() const { return id_; }
int zzLookupFieldBase::getType() const { return type_; }
uint32_t zzLookupFieldBase::getLength() const { return length_; }
void* zzLookupFieldBase::getValue() const { return value_; }
void zzLookupFieldBase::nullify() { value_ = nullptr; }
bool zzLookupFieldBase::isNamed(const char* path) const { return path != nullptr && path_ == path; }

zzLookupKey::zzLookupKey(uint32_t typeNumber, int expectedFields) : typeNumber_(typeNumber) {
  if (expectedFields > 0) fields_.reserve(static_cast<size_t>(expectedFields));
}

zzLookupKey::~zzLookupKey() = default;

int zzLookupKey::addField(zzLookupFieldBase& field) {
  fields_.push_back(&field);
  return 1;
}

bool zzLookupKey::anyIndex(zpiHandle<zzObj>&) const {
  const zk::Store& store = zk::Store::instance();
  for (const zzLookupFieldBase* field : fields_) {
    if (field != nullptr && store.hasIndex(typeNumber_, field->getPath())) return true;
  }
  return false;
}

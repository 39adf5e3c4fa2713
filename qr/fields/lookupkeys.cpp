// Lookup fields from comparisons of an attribute with a constant.
#include "qr/fields/lookupkeys.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "qr/fields/fieldvalue.h"
#include "qr/fields/patternprefix.h"
#include "qr/tree/truth.h"

namespace {

// Keeps the kernel's error reports from the calling thread's handler while it
// lives, and puts the handler and flag back however the scope is left.
class SilencedKernelErrors {
 public:
  SilencedKernelErrors()
      : session_(static_cast<zcmSession*>(zosThreadVariableGet(zcmSessionCurrent))) {
    if (session_ == nullptr) return;
    savedHandler_ = session_->errorHandler;
    savedFlag_ = session_->errorsSilenced;
    session_->errorsSilenced = 1;
    session_->errorHandler = zzNullErrorHandler;
  }
  ~SilencedKernelErrors() {
    if (session_ == nullptr) return;
    session_->errorHandler = savedHandler_;
    session_->errorsSilenced = savedFlag_;
  }
  SilencedKernelErrors(const SilencedKernelErrors&) = delete;
  SilencedKernelErrors& operator=(const SilencedKernelErrors&) = delete;

 private:
  zcmSession* session_;
  zzErrorHandler savedHandler_ = nullptr;
  unsigned char savedFlag_ = 0;
};

// A field to make: its relation and the value in the attribute's storage.
struct StoredBound {
  zzRelatOp relation;
  unsigned char bytes[8];
  size_t size;
};

template <class T>
StoredBound storedBound(zzRelatOp relation, T value) {
  StoredBound bound{relation, {}, sizeof(T)};
  std::memcpy(bound.bytes, &value, sizeof(T));
  return bound;
}

// Where the comparison's constant lies against the values the attribute's
// storage can hold.
enum class Place { Below, Inside, Above };

// The field for attribute OP c over storage values lo..hi, in the storage's
// own type T.  No field when every value passes; a field that selects nothing
// (below lo) when none does.
template <class T>
std::optional<StoredBound> clampedBound(zzRelatOp relation, Place place, T c) {
  const T lo = std::numeric_limits<T>::min();
  const StoredBound none = storedBound(zzLessThan, lo);
  switch (relation) {
    case zzLessThan:
    case zzLessThanEqual:
      if (place == Place::Below) return none;
      if (place == Place::Above) return std::nullopt;
      break;
    case zzGreaterThan:
    case zzGreaterThanEqual:
      if (place == Place::Below) return std::nullopt;
      if (place == Place::Above) return none;
      break;
    case zzEqual:
      if (place != Place::Inside) return none;
      break;
    default:
      return std::nullopt;
  }
  return storedBound(relation, c);
}

// For a storage type T: where a signed or an unsigned 64-bit value lies, and
// the value itself when it fits.
template <class T>
std::optional<StoredBound> boundFromSigned(zzRelatOp relation, int64_t c) {
  if constexpr (std::numeric_limits<T>::is_signed) {
    if (c < std::numeric_limits<T>::min()) return clampedBound<T>(relation, Place::Below, 0);
  } else {
    if (c < 0) return clampedBound<T>(relation, Place::Below, 0);
  }
  if (static_cast<uint64_t>(c) > uint64_t{std::numeric_limits<T>::max()} && c > 0)
    return clampedBound<T>(relation, Place::Above, 0);
  return clampedBound<T>(relation, Place::Inside, static_cast<T>(c));
}

template <class T>
std::optional<StoredBound> boundFromUnsigned(zzRelatOp relation, uint64_t c) {
  static_assert(!std::numeric_limits<T>::is_signed);
  if (c > uint64_t{std::numeric_limits<T>::max()})
    return clampedBound<T>(relation, Place::Above, 0);
  return clampedBound<T>(relation, Place::Inside, static_cast<T>(c));
}

// The comparison orders unsigned when the constant is unsigned (or the
// attribute is of code 16), signed otherwise; equality compares the 64-bit
// numbers whatever the flags.  The constant is placed in the attribute's
// range under that ordering.
template <class T>
std::optional<StoredBound> integerBoundIn(zzRelatOp relation, IntegerResult constant) {
  const bool orderedUnsigned = constant.isUnsigned && relation != zzEqual;
  if constexpr (std::numeric_limits<T>::is_signed) {
    // Under the unsigned ordering negative values sort above the positive
    // ones, which no single range of the signed storage order describes.
    if (orderedUnsigned) return std::nullopt;
    return boundFromSigned<T>(relation, constant.number);
  } else {
    if (orderedUnsigned)
      return boundFromUnsigned<T>(relation, static_cast<uint64_t>(constant.number));
    return boundFromSigned<T>(relation, constant.number);
  }
}

std::optional<StoredBound> integerBound(zzRelatOp relation, ztiBaseType type,
                                        IntegerResult constant) {
  switch (type) {
    case ztiChar:  // holds an 8-bit signed integer like code 2
    case ztiInt8:
      return integerBoundIn<int8_t>(relation, constant);
    case ztiUInt8:
    case ztiBool:
      return integerBoundIn<uint8_t>(relation, constant);
    case ztiInt16:
      return integerBoundIn<int16_t>(relation, constant);
    case ztiUInt16:
    case ztiChar16:
      return integerBoundIn<uint16_t>(relation, constant);
    case ztiInt32:
      return integerBoundIn<int32_t>(relation, constant);
    case ztiUInt32:
    case ztiChar32:
      return integerBoundIn<uint32_t>(relation, constant);
    case ztiInt64:
      return integerBoundIn<int64_t>(relation, constant);
    case ztiUInt64:
      // The attribute reads as unsigned, so every comparison orders unsigned.
      return boundFromUnsigned<uint64_t>(relation, static_cast<uint64_t>(constant.number));
    default:
      return std::nullopt;
  }
}

// The nearest float to d, with infinity for magnitudes beyond the largest
// float (the conversion itself would be undefined there).
float nearestFloat(double d) {
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// A 32-bit attribute widened to double is compared with d.  When d is not a
// float, the bound moves to the float beside it on the side that keeps every
// passing value: x > 0.1 becomes x >= 0.1f, since 0.1f lies above 0.1.
std::optional<StoredBound> float32Bound(zzRelatOp relation, double d) {
  if (std::isnan(d)) return storedBound(relation, std::numeric_limits<float>::quiet_NaN());
  const float f = nearestFloat(d);
  const double widened = f;
  if (widened == d) return storedBound(relation, f);
  const bool roundedUp = widened > d;
  switch (relation) {
    case zzLessThan:
    case zzLessThanEqual:
      return storedBound(roundedUp ? zzLessThan : zzLessThanEqual, f);
    case zzGreaterThan:
    case zzGreaterThanEqual:
      return storedBound(roundedUp ? zzGreaterThanEqual : zzGreaterThan, f);
    case zzEqual:
      // No float equals d; no object can pass.
      return storedBound(zzEqual, std::numeric_limits<float>::quiet_NaN());
    default:
      return std::nullopt;
  }
}

std::optional<StoredBound> floatingBound(zzRelatOp relation, ztiBaseType type, double d) {
  if (type == ztiFloat32) return float32Bound(relation, d);
  if (type == ztiFloat64) return storedBound(relation, d);
  return std::nullopt;
}

char* copyText(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = newKeyValue(size);
  std::memcpy(copy, text, size);
  return copy;
}

// Hands the field with value to the key; the value (and the field) are
// released when the key does not take them, also when that throws.
void addFieldWithValue(zzRelatOp relation, uint32_t typeNumber, const char* path, char* value,
                       zzLookupKey& key, int& count) {
  zzLookupFieldBase* field = nullptr;
  try {
    field = makeLookupField(relation, typeNumber, path, value);
    if (field != nullptr) key.addField(*field);
  } catch (...) {
    delete field;
    releaseKeyValue(value);
    throw;
  }
  if (field == nullptr) {
    releaseKeyValue(value);
    return;
  }
  ++count;
}

void addStoredBound(const StoredBound& bound, uint32_t typeNumber, const char* path,
                    zzLookupKey& key, int& count) {
  char* value = newKeyValue(bound.size);
  std::memcpy(value, bound.bytes, bound.size);
  addFieldWithValue(bound.relation, typeNumber, path, value, key, count);
}

}  // namespace

char* newKeyValue(size_t size) { return new char[size]; }
void releaseKeyValue(void* value) { delete[] static_cast<char*>(value); }

zzLookupFieldBase* makeLookupField(int relatOp, uint32_t typeNumber, const char* path,
                                   void* value) {
  const SilencedKernelErrors silenced;
  switch (relatOp) {
    case zzLessThan:
      return new zzLessThanLookupField(typeNumber, path, value);
    case zzLessThanEqual:
      return new zzLessThanEqualLookupField(typeNumber, path, value);
    case zzEqual:
      return new zzEqualLookupField(typeNumber, path, value);
    case zzGreaterThan:
      return new zzGreaterThanLookupField(typeNumber, path, value);
    case zzGreaterThanEqual:
      return new zzGreaterThanEqualLookupField(typeNumber, path, value);
    default:
      return nullptr;
  }
}

void addPrefixRange(uint32_t typeNumber, const char* path, const char* pattern, zzLookupKey& key,
                    int& count) {
  if (pattern == nullptr || !collationOrdersBytes()) return;
  std::unique_ptr<char[]> prefix(copyText(pattern));
  if (!extractLiteralPrefix(prefix.get())) return;
  std::unique_ptr<char[]> upper(copyText(prefix.get()));
  addFieldWithValue(zzGreaterThanEqual, typeNumber, path, prefix.release(), key, count);
  if (raisePrefixToUpperBound(upper.get()))
    addFieldWithValue(zzLessThan, typeNumber, path, upper.release(), key, count);
}

void zzqrDeleteKeyValues(zzLookupKey* key) {
  if (key == nullptr) return;
  for (uint32_t i = 0; i < key->getNumberOfFields(); ++i) {
    zzLookupFieldBase* field = key->getField(i);
    if (field == nullptr) continue;
    releaseKeyValue(field->getValue());
    delete field;
  }
}

void zqrTruthValue::addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count) {
  if (node.op == nullptr || !node.op->isAnd()) return;
  if (node.left != nullptr) node.left->addLookupFields(typeNumber, key, count);
  if (node.right != nullptr) node.right->addLookupFields(typeNumber, key, count);
}

void zqrRelationalValue::addLookupFields(uint32_t typeNumber, zzLookupKey& key, int& count) {
  const zqrRelationalOperator* op = relationalOperator();
  zqrValue* left = node.left;
  zqrValue* right = node.right;
  if (op == nullptr || left == nullptr || right == nullptr) return;
  if (!op->isIndexable() || !left->isField() || !right->isConstant()) return;
  const auto* attribute = dynamic_cast<const zqrFieldValue*>(left);
  if (attribute == nullptr) return;
  const char* path = attribute->getPathText();

  zpiHandle<zzObj> noObject;
  if (right->evaluate(noObject) == 0) return;

  if (op->isRegularExpressionMatch()) {
    if (left->isString() && right->isString())
      addPrefixRange(typeNumber, path, right->getString(), key, count);
    return;
  }
  const zzRelatOp relation = op->getRelatOp();
  if (left->isString()) {
    const char* text = right->isString() ? right->getString() : nullptr;
    if (text != nullptr) addFieldWithValue(relation, typeNumber, path, copyText(text), key, count);
    return;
  }
  std::optional<StoredBound> bound;
  if (left->isInteger() && right->isInteger())
    bound = integerBound(relation, left->getBaseType(), right->getInteger());
  else if (left->isFloat() && right->isNumber())
    bound = floatingBound(relation, left->getBaseType(), right->getFloat());
  if (bound) addStoredBound(*bound, typeNumber, path, key, count);
}

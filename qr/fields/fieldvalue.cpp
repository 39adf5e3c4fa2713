#include "qr/fields/fieldvalue.h"

#include <cstring>
#include <memory>

#include "qr/parsestate.h"
#include "qr/tree/numbers.h"

namespace {

// What an attribute without a value reads as: the empty text in each width.
alignas(char32_t) constexpr unsigned char emptyText[4] = {0, 0, 0, 0};

template <class T>
T readAs(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

IntegerResult signedResult(int64_t number) { return IntegerResult{number, false}; }

// Zero-extended; only 64-bit unsigned attributes count as unsigned.
IntegerResult zeroExtended(uint64_t number) {
  return IntegerResult{static_cast<int64_t>(number), false};
}

// this OP other in one comparison kind, chosen by this field's own type.
enum class Relation { equal, notEqual, less, greater, lessEqual, greaterEqual };

template <class T>
bool holds(Relation relation, T a, T b) {
  switch (relation) {
    case Relation::equal:
      return a == b;
    case Relation::notEqual:
      return a != b;
    case Relation::less:
      return a < b;
    case Relation::greater:
      return a > b;
    case Relation::lessEqual:
      return a <= b;
    case Relation::greaterEqual:
      return a >= b;
  }
  return false;
}

bool isEquality(Relation relation) {
  return relation == Relation::equal || relation == Relation::notEqual;
}

// Equality is byte equality, order the locale's collation.  A missing text
// on the other side equals nothing and orders with nothing.
bool holdsForTexts(Relation relation, const char* s, const char* o) {
  if (o == nullptr) return relation == Relation::notEqual;
  if (isEquality(relation)) return holds(relation, std::strcmp(s, o), 0);
  return holds(relation, std::strcoll(s, o), 0);
}

// The bits decide equality; the order is unsigned when either side is.
bool holdsForIntegers(Relation relation, IntegerResult a, IntegerResult b) {
  if (isEquality(relation)) return holds(relation, a.number, b.number);
  return holds(relation, zqrCompareIntegers(a, b), 0);
}

// Storage that getInteger reads as an integer (the string flag aside).
bool hasIntegerStorage(ztiBaseType type) {
  return (type >= ztiChar && type <= ztiUInt32) || (type >= ztiInt64 && type <= ztiBool);
}

}  // namespace

zqrFieldValue::zqrFieldValue(const char* path) {
  if (path == nullptr) path = "";
  parseResult = this;
  try {
    bool crossesReference = false;
    auto query = std::make_unique<ztiQuery>(parseTypeNumber, path, baseType, stringFlag,
                                            crossesReference, parseOk);
    if (parseOk == 0) query.reset();
    parseOk = parseOk != 0 && query != nullptr ? 1 : 0;
    size_t length = std::strlen(path);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), path, length + 1);
    resolver = query.release();
    pathText = copy.release();
  } catch (...) {
    // This object never existed for the parser: nothing of it may stay behind.
    parseResult = nullptr;
    parseOk = 0;
    throw;
  }
}

zqrFieldValue::~zqrFieldValue() {
  delete resolver;
  delete[] pathText;
  delete utf8Text;
}

bool zqrFieldValue::isInteger() const { return !stringFlag && hasIntegerStorage(baseType); }

bool zqrFieldValue::isFloat() const {
  return !stringFlag && (baseType == ztiFloat32 || baseType == ztiFloat64);
}

bool zqrFieldValue::isNumber() const { return isInteger() || isFloat(); }

bool zqrFieldValue::isString() const {
  zqrDataType type = getDataType();
  return type == zqrString || type == zqrString16 || type == zqrString32;
}

zqrDataType zqrFieldValue::getDataType() const {
  switch (baseType) {
    case ztiChar:
    case ztiInt8:
      return stringFlag ? zqrString : zqrSignedInteger;
    case ztiInt16:
    case ztiInt32:
    case ztiInt64:
      return zqrSignedInteger;
    case ztiUInt8:
    case ztiUInt16:
    case ztiUInt32:
    case ztiUInt64:
    case ztiBool:
      return zqrUnsignedInteger;
    case ztiFloat32:
    case ztiFloat64:
      return zqrFloating;
    case ztiChar16:
      return stringFlag ? zqrString16 : zqrUnsignedInteger;
    case ztiChar32:
      return stringFlag ? zqrString32 : zqrUnsignedInteger;
    default:
      return zqrNoDataType;
  }
}

const char* zqrFieldValue::getString() const {
  switch (getDataType()) {
    case zqrString:
      return valuePointer ? static_cast<const char*>(valuePointer) : "";
    case zqrString16:
    case zqrString32:
      return utf8Text ? utf8Text->head() : "";
    default:
      invalidGet();
      return nullptr;
  }
}

IntegerResult zqrFieldValue::getInteger() const {
  bool readable = hasIntegerStorage(baseType) || baseType == ztiFloat32 || baseType == ztiFloat64;
  if (!readable) {
    invalidGet();
    return {};
  }
  // Read only after a successful evaluation; before it there are no bytes.
  if (valuePointer == nullptr) return {};
  switch (baseType) {
    case ztiChar:
    case ztiInt8:
      return signedResult(readAs<int8_t>(valuePointer));
    case ztiUInt8:
    case ztiBool:
      return zeroExtended(readAs<uint8_t>(valuePointer));
    case ztiInt16:
      return signedResult(readAs<int16_t>(valuePointer));
    case ztiUInt16:
    case ztiChar16:
      return zeroExtended(readAs<uint16_t>(valuePointer));
    case ztiInt32:
      return signedResult(readAs<int32_t>(valuePointer));
    case ztiUInt32:
    case ztiChar32:
      return zeroExtended(readAs<uint32_t>(valuePointer));
    case ztiInt64:
      return signedResult(readAs<int64_t>(valuePointer));
    case ztiUInt64:
      return IntegerResult{static_cast<int64_t>(readAs<uint64_t>(valuePointer)), true};
    default:
      return zqrFloatToInteger(getFloat());
  }
}

double zqrFieldValue::getFloat() const {
  if (baseType == ztiFloat32) return valuePointer ? double{readAs<float>(valuePointer)} : 0.0;
  if (baseType == ztiFloat64) return valuePointer ? readAs<double>(valuePointer) : 0.0;
  if (!isInteger()) {
    invalidGet();
    return 0.0;
  }
  return zqrIntegerToFloat(getInteger());
}

namespace {

bool compare(const zqrFieldValue& self, Relation relation, const zqrValue& other) {
  if (self.isString()) return holdsForTexts(relation, self.getString(), other.getString());
  // The built-in double comparisons treat NaN as IEEE asks: only != holds.
  if (self.isFloat()) return holds(relation, self.getFloat(), other.getFloat());
  if (self.isInteger()) return holdsForIntegers(relation, self.getInteger(), other.getInteger());
  diagPrintf("internal: invalid operator called\n");
  return false;
}

}  // namespace

bool zqrFieldValue::isEqual(const zqrValue& other) const {
  return compare(*this, Relation::equal, other);
}
bool zqrFieldValue::isNotEqual(const zqrValue& other) const {
  return compare(*this, Relation::notEqual, other);
}
bool zqrFieldValue::isLessThan(const zqrValue& other) const {
  return compare(*this, Relation::less, other);
}
bool zqrFieldValue::isGreaterThan(const zqrValue& other) const {
  return compare(*this, Relation::greater, other);
}
bool zqrFieldValue::isLessThanEqual(const zqrValue& other) const {
  return compare(*this, Relation::lessEqual, other);
}
bool zqrFieldValue::isGreaterThanEqual(const zqrValue& other) const {
  return compare(*this, Relation::greaterEqual, other);
}

bool zqrFieldValue::matchesRegularExpression(const zqrValue& other) const {
  if (!isString() || !other.isString()) return invalidOperator();
  // Two attributes offer no pattern; asking the other one would hand the
  // question straight back, so such a match never holds.
  if (other.isField()) return false;
  return other.matchesRegularExpression(*this);
}

int zqrFieldValue::evaluate(zpiHandle<zzObj>& object) {
  if (resolver == nullptr || resolver->resolve(object, zzModeRead, holder, valuePointer) == 0) {
    valuePointer = nullptr;
    return 0;
  }
  if (valuePointer != nullptr) {
    convertWideText();
    return 1;
  }
  // No value in this object: a text reads as the empty one, in every width;
  // anything else cannot be read.
  if (!isString()) return 0;
  valuePointer = emptyText;
  if (utf8Text != nullptr)
    *utf8Text = u"";  // keeps its buffer: no allocation per object
  else if (getDataType() != zqrString)
    utf8Text = new zzUtf8String();
  return 1;
}

void zqrFieldValue::convertWideText() {
  zqrDataType type = getDataType();
  if (type == zqrString16) {
    const auto* text = static_cast<const char16_t*>(valuePointer);
    if (utf8Text == nullptr)
      utf8Text = new zzUtf8String(text);
    else
      *utf8Text = text;
  } else if (type == zqrString32) {
    const auto* text = static_cast<const char32_t*>(valuePointer);
    if (utf8Text == nullptr)
      utf8Text = new zzUtf8String(text);
    else
      *utf8Text = zzUtf8String(text);
  }
}

void zqrFieldValue::print(int indent) const {
  diagIndent(indent);
  diagPrintf("field: -----------------------\n");
  if (resolver != nullptr)
    resolver->dump();
  else
    diagPrintf("          -- null --\n");
  diagIndent(indent);
  diagPrintf("field: -----------------------\n");
}

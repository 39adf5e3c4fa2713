#include "qr/fields/fieldvalue.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "qr/nodearena.h"
#include "qr/parsestate.h"
#include "qr/tree/numbers.h"
#include "qr/tree/relations.h"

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

// Only 64-bit unsigned attributes count as unsigned.
IntegerResult unsignedResult(uint64_t number) {
  return IntegerResult{static_cast<int64_t>(number), true};
}

// The integer at bytes, of a base type with integer storage.
IntegerResult integerAt(ztiBaseType type, const void* bytes) {
  switch (type) {
    case ztiChar:
    case ztiInt8:
      return signedResult(readAs<int8_t>(bytes));
    case ztiUInt8:
    case ztiBool:
      return zeroExtended(readAs<uint8_t>(bytes));
    case ztiInt16:
      return signedResult(readAs<int16_t>(bytes));
    case ztiUInt16:
    case ztiChar16:
      return zeroExtended(readAs<uint16_t>(bytes));
    case ztiInt32:
      return signedResult(readAs<int32_t>(bytes));
    case ztiUInt32:
    case ztiChar32:
      return zeroExtended(readAs<uint32_t>(bytes));
    case ztiInt64:
      return signedResult(readAs<int64_t>(bytes));
    case ztiUInt64:
      return unsignedResult(readAs<uint64_t>(bytes));
    default:
      return {};
  }
}

// Storage that getInteger reads as an integer (the string flag aside).
bool hasIntegerStorage(ztiBaseType type) {
  return (type >= ztiChar && type <= ztiUInt32) || (type >= ztiInt64 && type <= ztiBool);
}

// The storage width of a number of integer storage.
zqrFieldValue::Form integerFormOf(ztiBaseType type) {
  using Form = zqrFieldValue::Form;
  switch (type) {
    case ztiChar:
    case ztiInt8:
      return Form::int8;
    case ztiUInt8:
    case ztiBool:
      return Form::uint8;
    case ztiInt16:
      return Form::int16;
    case ztiUInt16:
    case ztiChar16:
      return Form::uint16;
    case ztiInt32:
      return Form::int32;
    case ztiUInt32:
    case ztiChar32:
      return Form::uint32;
    case ztiInt64:
      return Form::int64;
    case ztiUInt64:
      return Form::uint64;
    default:
      return Form::none;
  }
}

// The resolved path is kept with the nodes of the parse (qr/nodearena.h),
// which saves an allocation and its release per attribute.
struct ReleaseResolver {
  void operator()(ztiQuery* resolver) const noexcept {
    if (resolver == nullptr) return;
    resolver->~ztiQuery();
    zqrReleaseNode(resolver);
  }
};
using OwnedResolver = std::unique_ptr<ztiQuery, ReleaseResolver>;

static_assert(alignof(ztiQuery) <= alignof(std::max_align_t));

OwnedResolver resolvedPath(const char* path, ztiBaseType& baseType, bool& stringFlag,
                           bool& crossesReference, int& success) {
  void* memory = zqrAllocateNode(sizeof(ztiQuery));
  try {
    return OwnedResolver(new (memory) ztiQuery(parseTypeNumber, path, baseType, stringFlag,
                                               crossesReference, success));
  } catch (...) {
    zqrReleaseNode(memory);
    throw;
  }
}

}  // namespace

zqrFieldValue::zqrFieldValue(const char* path) {
  if (path == nullptr) path = "";
  parseResult = this;
  try {
    bool crossesReference = false;
    OwnedResolver query = resolvedPath(path, baseType, stringFlag, crossesReference, parseOk);
    if (parseOk == 0) query.reset();
    parseOk = parseOk != 0 && query != nullptr ? 1 : 0;
    // With the nodes of the parse, so that it costs no allocation of its own.
    char* copy = zqrCopyNodeText(path, std::strlen(path));
    resolver = query.release();
    pathText = copy;
    settleForm();
  } catch (...) {
    // This object never existed for the parser: nothing of it may stay behind.
    parseResult = nullptr;
    parseOk = 0;
    throw;
  }
}

zqrFieldValue::~zqrFieldValue() {
  ReleaseResolver{}(resolver);
  zqrReleaseNodeText(pathText);
  delete utf8Text;
}

namespace {

zqrDataType dataTypeOf(ztiBaseType baseType, bool stringFlag) {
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

}  // namespace

void zqrFieldValue::settleForm() {
  dataType = dataTypeOf(baseType, stringFlag);
  if (dataType == zqrString)
    form = Form::text;
  else if (dataType == zqrString16)
    form = Form::text16;
  else if (dataType == zqrString32)
    form = Form::text32;
  else if (!stringFlag && hasIntegerStorage(baseType))
    form = integerFormOf(baseType);
  else if (!stringFlag && baseType == ztiFloat32)
    form = Form::float32;
  else if (!stringFlag && baseType == ztiFloat64)
    form = Form::float64;
  else
    form = Form::none;
  if (form == Form::int64)
    wholeWord = &current.integer.number;
  else if (form == Form::float64)
    wholeWord = &current.floating;
}

const char* zqrFieldValue::getString() const {
  switch (form) {
    case Form::text:
      return valuePointer ? static_cast<const char*>(valuePointer) : "";
    case Form::text16:
    case Form::text32:
      return utf8Text ? utf8Text->head() : "";
    default:
      invalidGet();
      return nullptr;
  }
}

IntegerResult zqrFieldValue::getInteger() const {
  // Numbers were read when the attribute was evaluated (and cleared when it
  // could not be); texts keep the rare reading of their first character.
  if (isInteger()) return current.integer;
  if (isFloat()) return zqrFloatToInteger(current.floating);
  bool readable = hasIntegerStorage(baseType) || baseType == ztiFloat32 || baseType == ztiFloat64;
  if (!readable) {
    invalidGet();
    return {};
  }
  // Read only after a successful evaluation; before it there are no bytes.
  if (valuePointer == nullptr) return {};
  return integerAt(baseType, valuePointer);
}

double zqrFieldValue::getFloat() const {
  if (isFloat()) return current.floating;
  if (isInteger()) return zqrIntegerToFloat(current.integer);
  if (baseType == ztiFloat32) return valuePointer ? double{readAs<float>(valuePointer)} : 0.0;
  if (baseType == ztiFloat64) return valuePointer ? readAs<double>(valuePointer) : 0.0;
  invalidGet();
  return 0.0;
}

namespace {

bool compare(const zqrFieldValue& self, zqrRelation relation, const zqrValue& other) {
  if (self.isString()) return zqrHoldsForTexts(relation, self.getString(), other.getString());
  // The built-in double comparisons treat NaN as IEEE asks: only != holds.
  if (self.isFloat()) return zqrHolds(relation, self.getFloat(), other.getFloat());
  if (self.isInteger()) return zqrHoldsForIntegers(relation, self.getInteger(), other.getInteger());
  diagPrintf("internal: invalid operator called\n");
  return false;
}

}  // namespace

bool zqrFieldValue::isEqual(const zqrValue& other) const {
  return compare(*this, zqrRelation::equal, other);
}
bool zqrFieldValue::isNotEqual(const zqrValue& other) const {
  return compare(*this, zqrRelation::notEqual, other);
}
bool zqrFieldValue::isLessThan(const zqrValue& other) const {
  return compare(*this, zqrRelation::less, other);
}
bool zqrFieldValue::isGreaterThan(const zqrValue& other) const {
  return compare(*this, zqrRelation::greater, other);
}
bool zqrFieldValue::isLessThanEqual(const zqrValue& other) const {
  return compare(*this, zqrRelation::lessEqual, other);
}
bool zqrFieldValue::isGreaterThanEqual(const zqrValue& other) const {
  return compare(*this, zqrRelation::greaterEqual, other);
}

bool zqrFieldValue::matchesRegularExpression(const zqrValue& other) const {
  if (!isString() || !other.isString()) return invalidOperator();
  // Two attributes offer no pattern; asking the other one would hand the
  // question straight back, so such a match never holds.
  if (other.isField()) return false;
  return other.matchesRegularExpression(*this);
}

int zqrFieldValue::readRest(const void* value, int followed) {
  valuePointer = value;
  if (followed == 0) {
    valuePointer = nullptr;
    current = {};
    return 0;
  }
  if (value != nullptr) {
    // Only a wide text comes here with a value.
    if (form == Form::text16 || form == Form::text32) convertWideText();
    return 1;
  }
  // No value in this object: a text reads as the empty one, in every width;
  // anything else cannot be read.
  current = {};
  if (!isString()) return 0;
  valuePointer = emptyText;
  if (utf8Text != nullptr)
    *utf8Text = u"";  // keeps its buffer: no allocation per object
  else if (form != Form::text)
    utf8Text = new zzUtf8String();
  currentText = utf8Text != nullptr && form != Form::text ? utf8Text->head() : "";
  return 1;
}

void zqrFieldValue::convertWideText() {
  if (utf8Text == nullptr) utf8Text = new zzUtf8String();
  if (form == Form::text16)
    *utf8Text = static_cast<const char16_t*>(valuePointer);
  else
    *utf8Text = static_cast<const char32_t*>(valuePointer);
  currentText = utf8Text->head();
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

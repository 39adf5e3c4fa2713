// An attribute of the object under test: the one leaf that depends on the object.
#pragma once

#include <cstring>

#include "qr/tree/value.h"

class zqrFieldValue final : public zqrValue {
 public:
  // How the attribute's value is read, settled when the path resolves, so
  // that evaluating and reading decide nothing about types per object.  The
  // integer forms are the storage widths (a character or truth that is no
  // text reads as its number).
  enum class Form : uint8_t {
    none,
    int8,
    uint8,
    int16,
    uint16,
    int32,
    uint32,
    int64,
    uint64,
    float32,
    float64,
    text,
    text16,
    text32
  };

  // Resolves path against parseTypeNumber (so only during a parse); parseOk
  // then tells whether it resolved.  Sets parseResult.
  explicit zqrFieldValue(const char* path);
  ~zqrFieldValue() override;

  bool isString() const override { return form >= Form::text; }
  bool isNumber() const override { return isInteger() || isFloat(); }
  bool isFloat() const override { return form == Form::float32 || form == Form::float64; }
  bool isInteger() const override { return form >= Form::int8 && form <= Form::uint64; }
  bool isField() const override { return true; }
  zqrDataType getDataType() const override { return dataType; }
  const char* getString() const override;
  IntegerResult getInteger() const override;
  double getFloat() const override;
  const void* getValuePointer() const override { return valuePointer; }
  bool isEqual(const zqrValue& other) const override;
  bool isNotEqual(const zqrValue& other) const override;
  bool isLessThan(const zqrValue& other) const override;
  bool isGreaterThan(const zqrValue& other) const override;
  bool isLessThanEqual(const zqrValue& other) const override;
  bool isGreaterThanEqual(const zqrValue& other) const override;
  bool matchesRegularExpression(const zqrValue& other) const override;
  int evaluate(zpiHandle<zzObj>& object) override { return read(object); }
  // evaluate without the virtual call, for a parent that knows its operand
  // is an attribute (qr/tree/operands.h); inline, because it runs for every
  // attribute of every object.
  int read(zpiHandle<zzObj>& object);
  // read for a parent that knows the attribute's form (a signed 64-bit
  // integer, a double or an 8-bit text): without the choice of a form.
  template <Form known>
  int readKnown(zpiHandle<zzObj>& object);
  Form getForm() const { return form; }
  ztiBaseType getBaseType() const override { return baseType; }
  void print(int indent) const override;

  const char* getPathText() const { return pathText; }
  // The resolved path (null when it did not resolve), for reading a batch of
  // objects at once.
  const ztiQuery* getResolver() const { return resolver; }

  // Where the latest successful evaluation left the value, for a parent that
  // reads it directly (qr/tree/operands.h); null when the attribute has no
  // such form.
  const IntegerResult* integerResult() const { return isInteger() ? &current.integer : nullptr; }
  const double* floatResult() const { return isFloat() ? &current.floating : nullptr; }
  const char* const* textResult() const { return isString() ? &currentText : nullptr; }
  // Whether the integer results carry the unsigned flag (the same for every
  // object: only 64-bit unsigned attributes do).
  bool readsUnsigned() const { return form == Form::uint64; }

 private:
  void settleForm();
  template <class T>
  static T bytesAs(const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  void readNumber(const void* bytes);
  // What read leaves to a call: no object, no value, a wide text.
  int readRest(const void* value, int followed);
  // Makes utf8Text the UTF-8 form of a 16-bit or 32-bit text at valuePointer.
  void convertWideText();

  ztiQuery* resolver = nullptr;
  // The chunk read last, for the next read: a tree is evaluated on one
  // thread at a time, and a scan reads its objects chunk by chunk.
  ztiReadPlace readPlace;
  ztiBaseType baseType = ztiNone;
  bool stringFlag = false;
  Form form = Form::none;
  zqrDataType dataType = zqrNoDataType;
  struct {
    IntegerResult integer;
    double floating = 0.0;
  } current;
  // &current.integer.number of a signed 64-bit attribute, &current.floating
  // of a double: the two most common numbers are their cell's eight bytes
  // as they are, copied without the choice of a form.  Null otherwise.
  void* wholeWord = nullptr;
  const char* currentText = "";
  char* pathText = nullptr;
  const void* valuePointer = nullptr;
  zzUtf8String* utf8Text = nullptr;
};

inline void zqrFieldValue::readNumber(const void* bytes) {
  // Only 64-bit unsigned attributes count as unsigned; narrower ones extend.
  switch (form) {
    case Form::int8:
      current.integer = {bytesAs<int8_t>(bytes), false};
      break;
    case Form::uint8:
      current.integer = {bytesAs<uint8_t>(bytes), false};
      break;
    case Form::int16:
      current.integer = {bytesAs<int16_t>(bytes), false};
      break;
    case Form::uint16:
      current.integer = {bytesAs<uint16_t>(bytes), false};
      break;
    case Form::int32:
      current.integer = {bytesAs<int32_t>(bytes), false};
      break;
    case Form::uint32:
      current.integer = {bytesAs<uint32_t>(bytes), false};
      break;
    case Form::int64:
      current.integer = {bytesAs<int64_t>(bytes), false};
      break;
    case Form::uint64:
      current.integer = {static_cast<int64_t>(bytesAs<uint64_t>(bytes)), true};
      break;
    case Form::float32:
      current.floating = double{bytesAs<float>(bytes)};
      break;
    case Form::float64:
      current.floating = bytesAs<double>(bytes);
      break;
    default:
      break;
  }
}

inline int zqrFieldValue::read(zpiHandle<zzObj>& object) {
  const ztiValueRead found =
      resolver != nullptr ? resolver->read(object, readPlace) : ztiValueRead{};
  if (found.value == nullptr || form > Form::text) return readRest(found.value, found.followed);
  valuePointer = found.value;
  if (form == Form::text)
    currentText = static_cast<const char*>(found.value);
  else if (wholeWord != nullptr)
    std::memcpy(wholeWord, found.value, 8);
  else
    readNumber(found.value);
  return 1;
}

template <zqrFieldValue::Form known>
inline int zqrFieldValue::readKnown(zpiHandle<zzObj>& object) {
  static_assert(known == Form::int64 || known == Form::float64 || known == Form::text);
  const ztiValueRead found =
      resolver != nullptr ? resolver->read(object, readPlace) : ztiValueRead{};
  if (found.value == nullptr) return readRest(found.value, found.followed);
  valuePointer = found.value;
  if constexpr (known == Form::text)
    currentText = static_cast<const char*>(found.value);
  else if constexpr (known == Form::int64)
    std::memcpy(&current.integer.number, found.value, sizeof current.integer.number);
  else
    std::memcpy(&current.floating, found.value, sizeof current.floating);
  return 1;
}

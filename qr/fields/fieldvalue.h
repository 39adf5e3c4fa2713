// An attribute of the object under test: the one leaf that depends on the object.
#pragma once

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
  int evaluate(zpiHandle<zzObj>& object) override;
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

 private:
  void settleForm();
  // Makes utf8Text the UTF-8 form of a 16-bit or 32-bit text at valuePointer.
  void convertWideText();

  ztiQuery* resolver = nullptr;
  ztiBaseType baseType = ztiNone;
  bool stringFlag = false;
  Form form = Form::none;
  zqrDataType dataType = zqrNoDataType;
  struct {
    IntegerResult integer;
    double floating = 0.0;
  } current;
  const char* currentText = "";
  char* pathText = nullptr;
  zpiHandle<zzObj> holder;
  const void* valuePointer = nullptr;
  zzUtf8String* utf8Text = nullptr;
};

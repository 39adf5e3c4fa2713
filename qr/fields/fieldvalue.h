// An attribute of the object under test: the one leaf that depends on the object.
#pragma once

#include "qr/tree/value.h"

class zqrFieldValue final : public zqrValue {
 public:
  // Resolves path against parseTypeNumber (so only during a parse); parseOk
  // then tells whether it resolved.  Sets parseResult.
  explicit zqrFieldValue(const char* path);
  ~zqrFieldValue() override;

  bool isString() const override;
  bool isNumber() const override;
  bool isFloat() const override;
  bool isInteger() const override;
  bool isField() const override { return true; }
  zqrDataType getDataType() const override;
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

 private:
  // Makes utf8Text the UTF-8 form of a 16-bit or 32-bit text at valuePointer.
  void convertWideText();

  ztiQuery* resolver = nullptr;
  ztiBaseType baseType = ztiNone;
  bool stringFlag = false;
  char* pathText = nullptr;
  zpiHandle<zzObj> holder;
  const void* valuePointer = nullptr;
  zzUtf8String* utf8Text = nullptr;
};

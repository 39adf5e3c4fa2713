#include "qr/batch/leaves.h"

#include <cstring>

#include "qr/kernel.h"

zqrBatchConstant::zqrBatchConstant(Kind kind, uint32_t capacity)
    : zqrBatchNode(kind, capacity), capacity_(capacity) {
  std::memset(known.get(), 1, capacity);
}

void zqrBatchConstant::fillInteger(int64_t value, bool isUnsignedValue) {
  isUnsigned = isUnsignedValue;
  for (uint32_t p = 0; p < capacity_; ++p) integers[p] = value;
}

void zqrBatchConstant::fillFloating(double value) {
  for (uint32_t p = 0; p < capacity_; ++p) floats[p] = value;
}

void zqrBatchConstant::fillText(const char* value) {
  for (uint32_t p = 0; p < capacity_; ++p) texts[p] = value;
}

zqrBatchField::zqrBatchField(Kind kind, const ztiQuery* resolver, ztiBaseType baseType,
                             uint32_t capacity)
    : zqrBatchNode(kind, capacity),
      resolver_(resolver),
      baseType_(baseType),
      values_(std::make_unique<const void*[]>(capacity)),
      states_(std::make_unique<uint8_t[]>(capacity)) {
  // Only 64-bit unsigned attributes count as unsigned, as in the tree.
  isUnsigned = kind == Kind::integer && baseType == ztiUInt64;
}

namespace {
// What a text attribute without a value reads as.
constexpr char emptyText[1] = {0};

template <class T>
T readAs(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
}  // namespace

template <class Stored>
void zqrBatchField::loadIntegers(const zqrSelection& selection) {
  forEachSelected(selection, [&](uint32_t p) {
    const bool present = states_[p] == 2;
    known[p] = present ? 1 : 0;
    integers[p] = present ? static_cast<int64_t>(readAs<Stored>(values_[p])) : 0;
  });
}

template <class Stored>
void zqrBatchField::loadFloats(const zqrSelection& selection) {
  forEachSelected(selection, [&](uint32_t p) {
    const bool present = states_[p] == 2;
    known[p] = present ? 1 : 0;
    floats[p] = present ? static_cast<double>(readAs<Stored>(values_[p])) : 0.0;
  });
}

void zqrBatchField::loadTexts(const zqrSelection& selection) {
  forEachSelected(selection, [&](uint32_t p) {
    known[p] = states_[p] != 0 ? 1 : 0;
    texts[p] = states_[p] == 2 ? static_cast<const char*>(values_[p]) : emptyText;
  });
}

template <class Stored, class Value>
void zqrBatchField::loadFromColumn(const ztiColumnRun& run, uint32_t count, Value* out) {
  const uint8_t* values = run.values;
  const uint32_t stride = run.stride;
  for (uint32_t p = 0; p < count; ++p) {
    const uint64_t bit = run.firstBit + p;
    known[p] = (run.presence[bit / 8] >> (bit % 8)) & 1U;
    out[p] = static_cast<Value>(readAs<Stored>(values + size_t{p} * stride));
  }
}

bool zqrBatchField::loadColumn(const zqrBatch& batch, const zqrSelection& selection) {
  if (!selection.isDense() || kind == Kind::text) return false;
  ztiColumnRun run;
  if (!resolver_->columnRun(batch.objects, selection.count, run)) return false;
  const uint32_t count = selection.count;
  switch (baseType_) {
    case ztiChar:
    case ztiInt8:
      loadFromColumn<int8_t>(run, count, integers.get());
      return true;
    case ztiUInt8:
    case ztiBool:
      loadFromColumn<uint8_t>(run, count, integers.get());
      return true;
    case ztiInt16:
      loadFromColumn<int16_t>(run, count, integers.get());
      return true;
    case ztiUInt16:
    case ztiChar16:
      loadFromColumn<uint16_t>(run, count, integers.get());
      return true;
    case ztiInt32:
      loadFromColumn<int32_t>(run, count, integers.get());
      return true;
    case ztiUInt32:
    case ztiChar32:
      loadFromColumn<uint32_t>(run, count, integers.get());
      return true;
    case ztiInt64:
      loadFromColumn<int64_t>(run, count, integers.get());
      return true;
    case ztiUInt64:
      loadFromColumn<uint64_t>(run, count, integers.get());
      return true;
    case ztiFloat32:
      loadFromColumn<float>(run, count, floats.get());
      return true;
    case ztiFloat64:
      loadFromColumn<double>(run, count, floats.get());
      return true;
    default:
      return false;
  }
}

void zqrBatchField::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  if (resolver_ == nullptr) {
    forEachSelected(selection, [&](uint32_t p) { known[p] = 0; });
    return;
  }
  if (loadColumn(batch, selection)) return;
  resolver_->resolveBatch(batch.objects, selection.positions, selection.count, values_.get(),
                          states_.get());
  switch (baseType_) {
    case ztiChar:
    case ztiInt8:
      if (kind == Kind::text) return loadTexts(selection);
      return loadIntegers<int8_t>(selection);
    case ztiUInt8:
    case ztiBool:
      return loadIntegers<uint8_t>(selection);
    case ztiInt16:
      return loadIntegers<int16_t>(selection);
    case ztiUInt16:
    case ztiChar16:
      return loadIntegers<uint16_t>(selection);
    case ztiInt32:
      return loadIntegers<int32_t>(selection);
    case ztiUInt32:
    case ztiChar32:
      return loadIntegers<uint32_t>(selection);
    case ztiInt64:
      return loadIntegers<int64_t>(selection);
    case ztiUInt64:
      return loadIntegers<uint64_t>(selection);
    case ztiFloat32:
      return loadFloats<float>(selection);
    case ztiFloat64:
      return loadFloats<double>(selection);
    default:
      forEachSelected(selection, [&](uint32_t p) { known[p] = 0; });
      return;
  }
}

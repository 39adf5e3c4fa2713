#include "qr/batch/leaves.h"

#include <cstring>
#include <type_traits>

#include "qr/kernel.h"

zqrBatchConstant::zqrBatchConstant(Kind kind, uint32_t capacity)
    : zqrBatchNode(kind, capacity), capacity_(capacity) {
  cheap = true;
  isConstant = true;
  std::memset(known.get(), 1, capacity);
  markAllKnown(true);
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
      values_(zqrMakeColumn<const void*>(capacity)),
      states_(zqrMakeColumn<uint8_t>(capacity)) {
  // Only 64-bit unsigned attributes count as unsigned, as in the tree.
  isUnsigned = kind == Kind::integer && baseType == ztiUInt64;
  cheap = resolver == nullptr || resolver->readsInPlace();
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

namespace {

// Byte i of spread[b] is bit i of b: eight presence bits become eight
// known entries with one load and one store.
constexpr auto spreadTable = [] {
  struct Table {
    uint64_t entries[256];
  } table{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned i = 0; i < 8; ++i) table.entries[b] |= uint64_t{(b >> i) & 1U} << (8 * i);
  return table;
}();

// known[p] for the dense run 0 .. count-1 from the bits firstBit ...
void expandBits(const uint8_t* bits, uint64_t firstBit, uint32_t count, uint8_t* known) {
  uint32_t p = 0;
  if (firstBit % 8 == 0) {
    const uint8_t* byte = bits + firstBit / 8;
    for (; p + 8 <= count; p += 8) std::memcpy(known + p, &spreadTable.entries[byte[p / 8]], 8);
  }
  for (; p < count; ++p) {
    const uint64_t bit = firstBit + p;
    known[p] = (bits[bit / 8] >> (bit % 8)) & 1U;
  }
}

// Whether the count bits from firstBit on are all set: most columns have a
// value for every object, and then no known entry needs writing.
bool allBitsSet(const uint8_t* bits, uint64_t firstBit, uint32_t count) {
  uint64_t bit = firstBit;
  const uint64_t end = firstBit + count;
  for (; bit < end && bit % 8 != 0; ++bit)
    if (((bits[bit / 8] >> (bit % 8)) & 1U) == 0) return false;
  for (; bit + 64 <= end; bit += 64) {
    uint64_t word = 0;
    std::memcpy(&word, bits + bit / 8, 8);
    if (word != ~uint64_t{0}) return false;
  }
  for (; bit < end; ++bit)
    if (((bits[bit / 8] >> (bit % 8)) & 1U) == 0) return false;
  return true;
}

}  // namespace

template <class Stored, class Value>
void zqrBatchField::loadFromRun(const ztiColumnRun& run, const zqrSelection& selection,
                                Value* out) {
  const uint8_t* presence = run.presence;
  const uint64_t firstBit = run.firstBit;
  const uint8_t* values = run.values;
  const uint32_t stride = run.stride;
  uint8_t* __restrict present = known.get();
  Value* __restrict into = out;
  if (selection.isDense()) {
    markAllKnown(allBitsSet(presence, firstBit, selection.count));
    if (!allKnown) expandBits(presence, firstBit, selection.count, present);
    constexpr bool sameBits =
        sizeof(Stored) == sizeof(Value) && std::is_integral_v<Stored> == std::is_integral_v<Value>;
    if constexpr (sameBits) {
      // The cells are already the column the parents read: point them
      // there instead of copying (a chunk in a mapped file may lie at an
      // address that does not suit; its cells are copied).
      if (stride == sizeof(Stored) && reinterpret_cast<uintptr_t>(values) % alignof(Value) == 0) {
        if constexpr (std::is_integral_v<Value>)
          integerValues = reinterpret_cast<const int64_t*>(values);
        else
          floatValues = reinterpret_cast<const double*>(values);
        return;
      }
    }
    if (stride == sizeof(Stored)) {
      // Cells side by side: a loop the compiler vectorises.
      const uint32_t count = selection.count;
      for (uint32_t p = 0; p < count; ++p)
        into[p] = static_cast<Value>(readAs<Stored>(values + size_t{p} * sizeof(Stored)));
      return;
    }
  }
  markAllKnown(false);
  forEachSelected(selection, [=](uint32_t p) {
    const uint64_t bit = firstBit + p;
    present[p] = (presence[bit / 8] >> (bit % 8)) & 1U;
    into[p] = static_cast<Value>(readAs<Stored>(values + size_t{p} * stride));
  });
}

void zqrBatchField::loadTextsFromRun(const ztiColumnRun& run, const zqrSelection& selection) {
  const uint8_t* presence = run.presence;
  const uint64_t firstBit = run.firstBit;
  const auto* base = reinterpret_cast<const char*>(run.texts);
  const uint8_t* values = run.values;
  const uint32_t stride = run.stride;
  const char** __restrict into = texts.get();
  // Every object was found: a text without a value is the empty text.
  markAllKnown(true);
  forEachSelected(selection, [=](uint32_t p) {
    const uint64_t bit = firstBit + p;
    const bool present = (presence[bit / 8] >> (bit % 8)) & 1U;
    into[p] = present ? base + readAs<uint32_t>(values + size_t{p} * stride) : emptyText;
  });
}

void zqrBatchField::loadRun(const ztiColumnRun& run, const zqrSelection& selection) {
  switch (baseType_) {
    case ztiChar:
    case ztiInt8:
      if (kind == Kind::text) return loadTextsFromRun(run, selection);
      return loadFromRun<int8_t>(run, selection, integers.get());
    case ztiUInt8:
    case ztiBool:
      return loadFromRun<uint8_t>(run, selection, integers.get());
    case ztiInt16:
      return loadFromRun<int16_t>(run, selection, integers.get());
    case ztiUInt16:
    case ztiChar16:
      return loadFromRun<uint16_t>(run, selection, integers.get());
    case ztiInt32:
      return loadFromRun<int32_t>(run, selection, integers.get());
    case ztiUInt32:
    case ztiChar32:
      return loadFromRun<uint32_t>(run, selection, integers.get());
    case ztiInt64:
      return loadFromRun<int64_t>(run, selection, integers.get());
    case ztiUInt64:
      return loadFromRun<uint64_t>(run, selection, integers.get());
    case ztiFloat32:
      return loadFromRun<float>(run, selection, floats.get());
    case ztiFloat64:
      return loadFromRun<double>(run, selection, floats.get());
    default:
      markAllKnown(false);
      forEachSelected(selection, [&](uint32_t p) { known[p] = 0; });
      return;
  }
}

bool zqrBatchField::loadInPlace(const zqrBatch& batch, const zqrSelection& selection) {
  ztiColumnRun run;
  if (batch.stretch) {
    if (!resolver_->stretchRun(batch.objects[0], batch.count, run)) return false;
    // Most of the batch wanted: read all of it, densely, for every place
    // that names this path in this batch.
    if (selection.count * 4 >= batch.count) {
      loadRun(run, zqrSelection{nullptr, batch.count});
      wholeBatch_ = batch.serial;
    } else {
      loadRun(run, selection);
    }
    return true;
  }
  // Any other batch: in place only when its objects turn out to be a stretch.
  if (!selection.isDense() || kind == Kind::text) return false;
  if (!resolver_->columnRun(batch.handles(), selection.count, run)) return false;
  loadRun(run, selection);
  return true;
}

template <class Stored, class Value>
bool zqrBatchField::gatherInto(Value* column, const zqrBatch& batch,
                               const zqrSelection& selection) {
  if (!resolver_->gatherCells(batch.objects, selection.positions, selection.count, column,
                              known.get()))
    return false;
  // The cell's bytes lie at the start of each entry: widened where they are
  // not the column's own type.
  if constexpr (sizeof(Stored) != sizeof(Value) ||
                std::is_integral_v<Stored> != std::is_integral_v<Value>)
    forEachSelected(
        selection, [=](uint32_t p) { column[p] = static_cast<Value>(readAs<Stored>(column + p)); });
  return true;
}

bool zqrBatchField::gatherNumbers(const zqrBatch& batch, const zqrSelection& selection) {
  if (kind == Kind::text) return false;
  int64_t* ints = integers.get();
  switch (baseType_) {
    case ztiChar:
    case ztiInt8:
      return gatherInto<int8_t>(ints, batch, selection);
    case ztiUInt8:
    case ztiBool:
      return gatherInto<uint8_t>(ints, batch, selection);
    case ztiInt16:
      return gatherInto<int16_t>(ints, batch, selection);
    case ztiUInt16:
    case ztiChar16:
      return gatherInto<uint16_t>(ints, batch, selection);
    case ztiInt32:
      return gatherInto<int32_t>(ints, batch, selection);
    case ztiUInt32:
    case ztiChar32:
      return gatherInto<uint32_t>(ints, batch, selection);
    case ztiInt64:
      return gatherInto<int64_t>(ints, batch, selection);
    case ztiUInt64:
      return gatherInto<uint64_t>(ints, batch, selection);
    case ztiFloat32:
      return gatherInto<float>(floats.get(), batch, selection);
    case ztiFloat64:
      return gatherInto<double>(floats.get(), batch, selection);
    default:
      return false;
  }
}

void zqrBatchField::resolveEach(const zqrBatch& batch, const zqrSelection& selection) {
  // Both routes below write the known mask entry by entry.
  markAllKnown(false);
  if (gatherNumbers(batch, selection)) {
    // An index's candidates nearly always all have a value: said once here,
    // the parents then need not cut the known ones out of the selection.
    // Only of the whole batch: a node that several places name is read by
    // each at the positions it was last asked for, so a mask of ones after
    // a part of the batch would also cover the positions an earlier part
    // left unknown.
    if (selection.isDense() && selection.count == batch.count &&
        countOnes(known.get(), selection.count) == selection.count)
      markAllKnown(true);
    return;
  }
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

void zqrBatchField::evaluate(const zqrBatch& batch, const zqrSelection& selection) {
  if (resolver_ == nullptr) {
    markAllKnown(false);
    forEachSelected(selection, [&](uint32_t p) { known[p] = 0; });
    return;
  }
  if (wholeBatch_ == batch.serial && batch.serial != 0) return;
  ownColumns();
  if (loadInPlace(batch, selection)) return;
  batch.handles();  // read one by one
  resolveEach(batch, selection);
}

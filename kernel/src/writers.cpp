// The writers: a value encoded for its column, written in its object's row.
#include <cstring>

#include "encoding.h"
#include "storeimpl.h"

namespace zk {
namespace {

// The row a writer may change through slot.
struct WritableRow {
  ClassLayout* cls = nullptr;
  size_t chunk = 0;
  uint32_t row = 0;
  HeapChunk& heap() const { return cls->heapChunks[chunk]; }
};

// False for an empty handle, a removed object, an object of another class, a
// slot that is not one of the class's columns, or chunks the store may not
// change (a database opened for reading).  A chunk of a database opened for
// writing is copied to the heap here, on its first change.
bool writableRow(Store::Impl& impl, zpiHandle<zzObj> handle, const Slot& slot,
                 WritableRow& target) {
  RowPlace place;
  if (!locate(idOf(handle), place) || place.cls->typeNumber != slot.typeNumber) return false;
  ClassLayout* cls = impl.layout(slot.typeNumber);
  if (cls == nullptr || cls != place.cls || slot.column >= cls->columns.size()) return false;
  const Column& column = cls->columns[slot.column];
  if (column.prefix != slot.prefix || column.width != slot.width) return false;
  size_t chunk = static_cast<size_t>(place.chunk - cls->chunks.data());
  if (writableChunk(*cls, chunk) == nullptr) return false;
  target = WritableRow{cls, chunk, place.row};
  return true;
}

void finishWrite(Store::Impl& impl, const WritableRow& target, const Slot& slot, bool present) {
  target.heap().setPresent(slot.column, target.row, present);
  // Only a text that grew the block moves it; the readers' view of an
  // unmoved block is still right.
  if (target.cls->chunks[target.chunk].block != target.heap().bytes())
    target.cls->chunks.set(target.chunk, target.heap().view());
  if (target.cls->indexed) impl.indexes.changed(target.cls->typeNumber);
}

// Whether a pair of slots is one column of each class, the same kind of
// value, so that a cell's bytes (a scalar) or characters (a text) copy as
// they are.
bool copiesAsIs(const ClassLayout& from, const ClassLayout& to, const Store::SlotCopy& copy) {
  auto isColumn = [](const ClassLayout& cls, const Slot& slot) {
    if (slot.typeNumber != cls.typeNumber || slot.column >= cls.columns.size() || slot.isReference)
      return false;
    const Column& column = cls.columns[slot.column];
    return column.prefix == slot.prefix && column.width == slot.width &&
           column.kind != CellKind::reference;
  };
  return isColumn(from, copy.from) && isColumn(to, copy.to) && copy.from.type == copy.to.type &&
         copy.from.width == copy.to.width &&
         from.columns[copy.from.column].kind == to.columns[copy.to.column].kind;
}

// Bytes of a NUL-terminated text of `unit`-byte characters, the NUL excluded.
size_t textBytes(const uint8_t* text, uint32_t unit) {
  if (unit == 1) return std::strlen(reinterpret_cast<const char*>(text));
  size_t size = 0;
  for (;; size += unit) {
    bool nul = true;
    for (uint32_t i = 0; i < unit && nul; ++i) nul = text[size + i] == 0;
    if (nul) return size;
  }
}

}  // namespace

// Encodes value in the slot's storage and writes it; false when it does not fit.
template <class Value>
bool Store::writeScalar(zpiHandle<zzObj> handle, const Slot& slot, Value value,
                        size_t (*encode)(const Slot&, Value, uint8_t*)) {
  WritableRow target;
  if (!writableRow(*impl_, handle, slot, target)) return false;
  uint8_t buffer[8];
  size_t size = encode(slot, value, buffer);
  if (size == 0 || size != slot.width) return false;
  std::memcpy(target.heap().cell(slot.prefix, slot.width, target.row), buffer, size);
  finishWrite(*impl_, target, slot, true);
  return true;
}

const void* Store::valueOf(zpiHandle<zzObj> handle, const Slot& slot) const {
  RowPlace place;
  if (!locate(idOf(handle), place) || place.cls->typeNumber != slot.typeNumber ||
      slot.column >= place.cls->columns.size())
    return nullptr;
  const Column& column = place.cls->columns[slot.column];
  if (column.prefix != slot.prefix || column.width != slot.width ||
      !place.chunk->present(slot.column, place.row))
    return nullptr;
  const uint8_t* cell = place.chunk->cell(slot.prefix, slot.width, place.row);
  return column.kind == CellKind::text ? place.chunk->textAt(cell) : cell;
}

bool Store::setInteger(zpiHandle<zzObj> handle, const Slot& slot, int64_t value) {
  return writeScalar(handle, slot, value, encodeInteger);
}

bool Store::setUnsigned(zpiHandle<zzObj> handle, const Slot& slot, uint64_t value) {
  return writeScalar(handle, slot, value, encodeUnsigned);
}

bool Store::setFloat(zpiHandle<zzObj> handle, const Slot& slot, double value) {
  return writeScalar(handle, slot, value, encodeFloat);
}

// Appends the characters (no NUL among them) to the chunk's text area and
// points the cell at them.  An overwritten text's room is not reused: texts
// are written once when loading, and reuse would need their lengths.
bool Store::writeText(zpiHandle<zzObj> handle, const Slot& slot, const void* characters,
                      size_t size) {
  WritableRow target;
  if (!writableRow(*impl_, handle, slot, target) || slot.stringLength == 0 || slot.isReference)
    return false;
  uint32_t unit = baseTypeSize(slot.type);
  if (unit == 0 || size % unit != 0) return false;
  if (slot.stringLength != anyTextLength && size / unit >= slot.stringLength) return false;
  uint32_t offset = 0;
  if (!target.heap().appendText(characters, size, unit, offset, target.cls->widths.data()))
    return false;
  std::memcpy(target.heap().cell(slot.prefix, slot.width, target.row), &offset, sizeof offset);
  finishWrite(*impl_, target, slot, true);
  return true;
}

bool Store::setText(zpiHandle<zzObj> handle, const Slot& slot, std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return false;  // it would end the text early
  if (slot.type == ztiChar || slot.type == ztiInt8)
    return writeText(handle, slot, utf8.data(), utf8.size());
  if (slot.type != ztiChar16 && slot.type != ztiChar32) return false;
  // One buffer per thread: loading many texts should not allocate each time.
  thread_local std::vector<uint8_t> characters;
  if (!encodeWideText(slot, utf8, characters)) return false;
  return writeText(handle, slot, characters.data(), characters.size());
}

bool Store::setBytes(zpiHandle<zzObj> handle, const Slot& slot, const void* bytes, size_t size) {
  if (slot.isReference || (bytes == nullptr && size > 0)) return false;
  if (slot.stringLength == 0) {
    WritableRow target;
    if (!writableRow(*impl_, handle, slot, target) || size != slot.width) return false;
    std::memcpy(target.heap().cell(slot.prefix, slot.width, target.row), bytes, size);
    finishWrite(*impl_, target, slot, true);
    return true;
  }
  // Characters up to the first NUL character; the text must keep one within
  // its most characters.
  uint32_t unit = baseTypeSize(slot.type);
  if (unit == 0 || size % unit != 0) return false;
  const auto* units = static_cast<const uint8_t*>(bytes);
  size_t length = 0;
  auto isNul = [&](size_t at) {
    for (uint32_t i = 0; i < unit; ++i)
      if (units[at + i] != 0) return false;
    return true;
  };
  if (slot.stringLength != anyTextLength && size > slot.size) return false;
  while (length < size && !isNul(length)) length += unit;
  return writeText(handle, slot, bytes, length);
}

bool Store::setReference(zpiHandle<zzObj> handle, const Slot& slot, zpiHandle<zzObj> target) {
  if (!slot.isReference || slot.width != sizeof(uint64_t)) return false;
  uint64_t id = 0;
  if (!target.isEmpty()) {
    RowPlace place;
    if (!locate(idOf(target), place) || place.cls->typeNumber != slot.targetType) return false;
    id = idOf(target);
  }
  WritableRow row;
  if (!writableRow(*impl_, handle, slot, row)) return false;
  std::memcpy(row.heap().cell(slot.prefix, slot.width, row.row), &id, sizeof id);
  finishWrite(*impl_, row, slot, true);
  return true;
}

void Store::clearValue(zpiHandle<zzObj> handle, const Slot& slot) {
  WritableRow target;
  if (!writableRow(*impl_, handle, slot, target)) return;
  std::memset(target.heap().cell(slot.prefix, slot.width, target.row), 0, slot.width);
  finishWrite(*impl_, target, slot, false);
}

namespace {

// The view of the chunk an appender writes is current whenever it writes
// (adding a row and appending a text refresh it) and points into the heap
// chunk's own block, which is the appender's to change: its offsets find a
// cell, a presence bit and the summary's count without the chunk's geometry
// worked out again for every value.
uint8_t* writableCell(const ChunkView& view, const Slot& slot, uint32_t row) {
  return const_cast<uint8_t*>(view.cell(slot.prefix, slot.width, row));
}

// Sets the presence bit of a cell and counts it in the chunk's summary, as
// HeapChunk::setPresent does.
void markPresent(const ChunkView& view, uint32_t column, uint32_t row) {
  uint8_t& byte = const_cast<uint8_t*>(view.presenceOf(column))[row / 8];
  const auto mask = static_cast<uint8_t>(1U << (row % 8));
  if ((byte & mask) != 0) return;
  byte = static_cast<uint8_t>(byte | mask);
  if (view.summary == nullptr) return;
  uint8_t* word = const_cast<uint8_t*>(view.summary) + (1 + uint64_t{column}) * sizeof(uint32_t);
  uint32_t count = 0;
  std::memcpy(&count, word, sizeof count);
  ++count;
  std::memcpy(word, &count, sizeof count);
}

}  // namespace

Store::Appender::Appender(Store& store, uint32_t typeNumber)
    : impl_(*store.impl_), cls_(impl_.lockedLayout(typeNumber)) {}

Store::Appender::Appender(Store& store, uint32_t typeNumber, uint64_t first)
    : impl_(*store.impl_), cls_(impl_.lockedLayout(typeNumber)), madeBefore_(true), next_(first) {}

Store::Appender::~Appender() { finish(); }

void Store::Appender::expect(size_t objects) {
  if (cls_ != nullptr && !madeBefore_) cls_->expectedObjects = objects;
}

zpiHandle<zzObj> Store::Appender::append() {
  uint64_t ordinal = 0;
  hasRow_ = cls_ != nullptr && (madeBefore_ ? madeObject(ordinal) : appendObject(*cls_, ordinal));
  if (!hasRow_) return {};
  const auto chunk = static_cast<size_t>(ordinal >> cls_->chunkShift);
  if (changed_ && chunk != chunk_) leaveChunk();
  row_ = static_cast<uint32_t>(ordinal & (cls_->chunkRows() - 1));
  if (!changed_ || chunk != chunk_) firstRow_ = row_;
  changed_ = true;
  chunk_ = chunk;
  return handleOf(packObjectId(cls_->typeNumber, ordinal));
}

// The next object made before, if it is there to write: its chunk was the
// store's to change when it was made, and it may have been removed since
// (then the one after it is next).
bool Store::Appender::madeObject(uint64_t& ordinal) {
  if (next_ >= cls_->objectCount) return false;
  ordinal = next_++;
  const auto chunk = static_cast<size_t>(ordinal >> cls_->chunkShift);
  const auto row = static_cast<uint32_t>(ordinal & (cls_->chunkRows() - 1));
  return chunk < cls_->heapChunks.size() && !cls_->heapChunks[chunk].empty() &&
         !cls_->chunks[chunk].removed(row);
}

// Objects made before were made without their texts, so a full chunk
// gives back the text room it will not use, as the first form's chunks do
// when the next one begins; or a database writer takes it, written whole by
// this Appender, to copy it into its file beside the other writers.
void Store::Appender::leaveChunk() {
  HeapChunk& heap = cls_->heapChunks[chunk_];
  if (!madeBefore_ || chunk_ + 1 >= cls_->heapChunks.size()) return;
  const bool whole = firstRow_ == 0 && row_ + 1 == cls_->chunkRows();
  ChunkSink* sink = impl_.chunkSink;
  if (whole && sink != nullptr && sink->completedBeside(*cls_, chunk_)) return;
  heap.shrinkToFit(cls_->widths.data());
  if (cls_->chunks[chunk_].block != heap.bytes()) cls_->chunks.set(chunk_, heap.view());
}

void Store::Appender::finish() {
  if (cls_ != nullptr && !madeBefore_) cls_->expectedObjects = 0;
  if (!changed_) return;
  changed_ = false;
  leaveChunk();
  // Objects made before told the indexes when they were made.
  if (!madeBefore_ && cls_->indexed) impl_.indexes.changed(cls_->typeNumber);
}

// The checks of writableRow, short of finding the row: append() found it.
bool Store::Appender::fits(const Slot& slot) const {
  if (!hasRow_ || slot.typeNumber != cls_->typeNumber || slot.column >= cls_->columns.size())
    return false;
  const Column& column = cls_->columns[slot.column];
  return column.prefix == slot.prefix && column.width == slot.width;
}

template <class Value>
bool Store::Appender::writeScalar(const Slot& slot, Value value,
                                  size_t (*encode)(const Slot&, Value, uint8_t*)) {
  if (!fits(slot)) return false;
  uint8_t buffer[8];
  size_t size = encode(slot, value, buffer);
  if (size == 0 || size != slot.width) return false;
  const ChunkView& view = cls_->chunks[chunk_];
  uint8_t* cell = writableCell(view, slot, row_);
  // A copy of a constant size is a move, not a call: a load writes millions.
  switch (size) {
    case 8:
      std::memcpy(cell, buffer, 8);
      break;
    case 4:
      std::memcpy(cell, buffer, 4);
      break;
    default:
      std::memcpy(cell, buffer, size);
  }
  markPresent(view, slot.column, row_);
  return true;
}

bool Store::Appender::setInteger(const Slot& slot, int64_t value) {
  return writeScalar(slot, value, encodeInteger);
}

bool Store::Appender::setUnsigned(const Slot& slot, uint64_t value) {
  return writeScalar(slot, value, encodeUnsigned);
}

bool Store::Appender::setFloat(const Slot& slot, double value) {
  return writeScalar(slot, value, encodeFloat);
}

bool Store::Appender::writeText(const Slot& slot, const void* characters, size_t size) {
  if (!fits(slot) || slot.stringLength == 0 || slot.isReference) return false;
  uint32_t unit = baseTypeSize(slot.type);
  if (unit == 0 || size % unit != 0) return false;
  if (slot.stringLength != anyTextLength && size / unit >= slot.stringLength) return false;
  HeapChunk& heap = cls_->heapChunks[chunk_];
  uint32_t offset = 0;
  if (!heap.appendText(characters, size, unit, offset, cls_->widths.data())) return false;
  // The text may have moved the block: the chunk's view must not point
  // into the freed one (the next object made before is looked up there).
  if (cls_->chunks[chunk_].block != heap.bytes()) cls_->chunks.set(chunk_, heap.view());
  std::memcpy(writableCell(cls_->chunks[chunk_], slot, row_), &offset, sizeof offset);
  markPresent(cls_->chunks[chunk_], slot.column, row_);
  return true;
}

bool Store::Appender::setText(const Slot& slot, std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return false;  // it would end the text early
  if (slot.type == ztiChar || slot.type == ztiInt8)
    return writeText(slot, utf8.data(), utf8.size());
  if (slot.type != ztiChar16 && slot.type != ztiChar32) return false;
  thread_local std::vector<uint8_t> characters;
  if (!encodeWideText(slot, utf8, characters)) return false;
  return writeText(slot, characters.data(), characters.size());
}

namespace {

// One object's values copied into the row of a new object of class `to`.
bool copyRow(const ClassLayout& from, const RowPlace& source, ClassLayout& to,
             const RowPlace& target, const std::vector<Store::SlotCopy>& copies) {
  const size_t chunk = static_cast<size_t>(target.chunk - to.chunks.data());
  HeapChunk* heap = writableChunk(to, chunk);
  if (heap == nullptr) return false;
  const ChunkView& view = *source.chunk;
  for (const Store::SlotCopy& copy : copies) {
    if (!view.present(copy.from.column, source.row)) continue;
    const uint8_t* cell = view.cell(copy.from.prefix, copy.from.width, source.row);
    uint8_t* into = heap->cell(copy.to.prefix, copy.to.width, target.row);
    if (from.columns[copy.from.column].kind == CellKind::text) {
      const uint32_t unit = to.columns[copy.to.column].characterWidth;
      if (unit == 0) return false;
      const uint8_t* text = view.textAt(cell);
      const size_t size = textBytes(text, unit);
      uint32_t offset = 0;
      if ((copy.to.stringLength != anyTextLength && size / unit >= copy.to.stringLength) ||
          !heap->appendText(text, size, unit, offset, to.widths.data()))
        return false;
      // The text may have moved the block.
      into = heap->cell(copy.to.prefix, copy.to.width, target.row);
      std::memcpy(into, &offset, sizeof offset);
    } else {
      std::memcpy(into, cell, copy.to.width);
    }
    heap->setPresent(copy.to.column, target.row, true);
  }
  if (to.chunks[chunk].block != heap->bytes()) to.chunks.set(chunk, heap->view());
  return true;
}

}  // namespace

bool Store::appendCopies(uint32_t fromType, const std::vector<zpiHandle<zzObj>>& objects,
                         uint32_t toType, const std::vector<SlotCopy>& copies) {
  const ClassLayout* from = impl_->lockedLayout(fromType);
  ClassLayout* to = impl_->lockedLayout(toType);
  if (from == nullptr || to == nullptr || from == to) return false;
  for (const SlotCopy& copy : copies)
    if (!copiesAsIs(*from, *to, copy)) return false;
  bool copied = true;
  for (size_t i = 0; copied && i < objects.size(); ++i) {
    RowPlace source, target;
    zpiHandle<zzObj> object;
    copied = locateIn(from, idOf(objects[i]), source) &&
             !(object = createObject(toType)).isEmpty() && locateIn(to, idOf(object), target) &&
             copyRow(*from, source, *to, target, copies);
  }
  if (to->indexed) impl_->indexes.changed(toType);
  return copied;
}

}  // namespace zk

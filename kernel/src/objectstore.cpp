// Objects and chunks: creating and removing objects, walking a class's
// objects, and the store's life (instance, reset).
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

#include "storeimpl.h"

namespace zk {

Store::Impl* theStore = nullptr;

ChunkRegions* storeChunkRegions() {
  return theStore != nullptr ? &theStore->chunkRegions : nullptr;
}

HeapChunk* writableChunk(ClassLayout& cls, size_t chunk) {
  if (chunk >= cls.heapChunks.size() || chunk >= cls.chunks.size()) return nullptr;
  if (chunk < cls.written.size() && cls.written[chunk] != 0)
    theStore->chunkSink->changing(cls, chunk);
  HeapChunk& heap = cls.heapChunks[chunk];
  if (heap.empty()) {
    ChunkHeader header;
    std::memcpy(&header, cls.chunks[chunk].block, sizeof header);
    if (!heap.adopt(cls.chunks[chunk].block, header.blockBytes)) return nullptr;
    cls.chunks.set(chunk, heap.view());
  }
  return &heap;
}

namespace {

// A class's first chunk starts small and grows, so that a class of a few
// objects costs a few objects' room, unless a writer said that more are
// coming at once.
uint32_t firstChunkRows(const ClassLayout& cls) {
  const uint64_t wanted = std::max<uint64_t>(kMinChunkRows, cls.expectedObjects);
  return wanted >= cls.chunkRows() ? cls.chunkRows() : static_cast<uint32_t>(std::bit_ceil(wanted));
}

// The text room a new full chunk starts with: what the full one before it
// used, since growing the text area copies the whole block, and so does
// the shrink that gives back its spare room once it is full.  Records that
// hold texts of one length (codes, dates, names of one form) then fill
// every chunk without a copy; others cost no more copies than a chunk that
// starts without room.  At most what the first text would grow it to (half
// the fixed part: header, bits and cells), so that one long text does not
// make the next chunk wide too.
uint64_t textRoomAfter(const HeapChunk& full, uint64_t fixedBytes) {
  return std::min(full.textUsed(), fixedBytes / 2);
}

// Makes room for one more object at the end of the class: in its last
// chunk, or in a new one when that is full.  A full chunk gives back its
// spare text room, since nothing is added to it any more.
bool addRow(ClassLayout& cls) {
  size_t chunk = cls.objectCount >> cls.chunkShift;
  if (chunk == cls.heapChunks.size()) {
    if (chunk != cls.chunks.size()) return false;  // the chunks are not the store's to change
    // (An unchanged chunk of a database file was shrunk when it was saved.)
    // A database writer that takes the full chunk copies its used bytes
    // into its file (now or at save): shrinking it first would copy it twice.
    // Either way the full chunk's view is made again: a writer that finds
    // the row once (Store::Appender) leaves it to this place.
    ChunkSink* sink = theStore->chunkSink;
    if (chunk > 0 && !cls.heapChunks.back().empty()) {
      HeapChunk& full = cls.heapChunks.back();
      cls.fullChunkText = textRoomAfter(full, full.size() - full.textRoom());
      if (sink == nullptr || !sink->completed(cls, chunk - 1)) full.shrinkToFit(cls.widths.data());
      cls.chunks.set(chunk - 1, full.view());
    }
    uint32_t rows = chunk == 0 ? firstChunkRows(cls) : cls.chunkRows();
    // A first chunk of full size takes that room too: a streamed query's
    // batches fill the class again from its first object.
    uint64_t textRoom = rows == cls.chunkRows() ? cls.fullChunkText : 0;
    cls.heapChunks.reserve(chunk + 1);
    cls.chunks.reserve(chunk + 1);
    HeapChunk fresh;
    if (!fresh.create(rows, static_cast<uint32_t>(cls.columns.size()), cls.rowWidth, textRoom))
      return false;
    cls.heapChunks.push_back(std::move(fresh));
    cls.chunks.push_back(cls.heapChunks.back().view());
  }
  HeapChunk* last = writableChunk(cls, chunk);  // null: a read-only database's
  if (last == nullptr || !last->addRow(cls.chunkRows(), cls.widths.data())) return false;
  // A row added in place changes only the view's count; a grown chunk has
  // moved, and its view is made again.
  if (cls.chunks[chunk].block == last->bytes() && cls.chunks[chunk].capacity == last->capacity())
    cls.chunks.setRowCount(chunk, last->rowCount());
  else
    cls.chunks.set(chunk, last->view());
  return true;
}

}  // namespace

Store& Store::instance() {
  static Store store;
  return store;
}

Store::Store() : impl_(std::make_unique<Impl>()) { theStore = impl_.get(); }
Store::~Store() = default;

bool appendObject(ClassLayout& cls, uint64_t& ordinal) {
  if (cls.objectCount > ordinalMask || !addRow(cls)) return false;
  ordinal = cls.objectCount++;
  ++cls.liveCount;
  return true;
}

zpiHandle<zzObj> Store::createObject(uint32_t typeNumber) {
  ClassLayout* cls = impl_->lockedLayout(typeNumber);
  uint64_t ordinal = 0;
  if (cls == nullptr || !appendObject(*cls, ordinal)) return {};
  if (cls->indexed) impl_->indexes.changed(typeNumber);
  return handleOf(packObjectId(typeNumber, ordinal));
}

bool Store::appendObjects(uint32_t typeNumber, size_t count,
                          std::vector<zpiHandle<zzObj>>& objects) {
  ClassLayout* cls = impl_->lockedLayout(typeNumber);
  if (cls == nullptr) return false;
  objects.reserve(objects.size() + count);
  // The chunks these objects fill are full before their values are written
  // (by Appenders, maybe on other threads): a database writer that takes
  // chunks as they are completed takes these only once an Appender has
  // written them (completedBeside), not as they are made.
  struct SinkAside {
    ChunkSink*& slot;
    ChunkSink* const sink = std::exchange(slot, nullptr);
    ~SinkAside() { slot = sink; }
  } aside{impl_->chunkSink};
  bool made = true;
  cls->expectedObjects = count;
  for (size_t i = 0; made && i < count; ++i) {
    uint64_t ordinal = 0;
    made = appendObject(*cls, ordinal);
    if (made) objects.push_back(handleOf(packObjectId(typeNumber, ordinal)));
  }
  cls->expectedObjects = 0;
  if (cls->indexed) impl_->indexes.changed(typeNumber);
  if (made && aside.sink != nullptr) aside.sink->madeForWriters(*cls);
  return made;
}

uint32_t Store::chunkRows(uint32_t typeNumber) const {
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  return cls != nullptr ? cls->chunkRows() : 0;
}

void Store::removeObject(zpiHandle<zzObj> object) {
  RowPlace place;
  if (!locate(idOf(object), place)) return;
  ClassLayout* cls = impl_->layout(place.cls->typeNumber);
  if (cls == nullptr) return;
  size_t chunk = static_cast<size_t>(place.chunk - cls->chunks.data());
  HeapChunk* heap = writableChunk(*cls, chunk);
  if (heap == nullptr) return;
  heap->setRemoved(place.row);
  --cls->liveCount;
  if (cls->indexed) impl_->indexes.changed(cls->typeNumber);
}

bool Store::removeAllObjects(uint32_t typeNumber) {
  ClassLayout* cls = impl_->lockedLayout(typeNumber);
  // A database's chunks are its file's, not the store's to drop (a writer's
  // unchanged ones, held as empty heap chunks, included: its save writes only
  // the chunks it holds, so the file would keep them).  Those a writer
  // committed while this store filled them, and read from the file since,
  // are the writer's own, which its save replaces.
  if (cls == nullptr || cls->heapChunks.size() != cls->chunks.size()) return false;
  for (size_t c = 0; c < cls->heapChunks.size(); ++c)
    if (cls->heapChunks[c].empty() && (c >= cls->written.size() || cls->written[c] == 0))
      return false;
  if (impl_->chunkSink != nullptr) impl_->chunkSink->dropping();
  std::vector<uint8_t>().swap(cls->written);
  cls->chunks.release();
  std::vector<HeapChunk>().swap(cls->heapChunks);
  cls->objectCount = cls->liveCount = 0;
  if (cls->indexed) impl_->indexes.changed(typeNumber);
  return true;
}

std::vector<zpiHandle<zzObj>> Store::objectsOf(uint32_t typeNumber) const {
  std::vector<zpiHandle<zzObj>> live;
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  if (cls == nullptr) return live;
  live.resize(cls->liveCount);
  zpiHandle<zzObj>* out = live.data();
  uint64_t ordinal = 0;
  // A chunk without tombstones (the usual one) is a run of ids, filled in
  // one loop the compiler vectorises.
  for (const ChunkView& chunk : cls->chunks) {
    uint8_t removed = 0;
    for (uint32_t byte = 0; byte < (chunk.rowCount + 7) / 8; ++byte)
      removed |= chunk.tombstones[byte];
    const uint64_t first = packObjectId(typeNumber, ordinal);
    const zpiHandle<zzObj>* end = live.data() + live.size();
    if (removed == 0 && chunk.rowCount <= static_cast<size_t>(end - out)) {
      for (uint32_t row = 0; row < chunk.rowCount; ++row) out[row] = handleOf(first + row);
      out += chunk.rowCount;
    } else {
      for (uint32_t row = 0; row < chunk.rowCount && out != end; ++row)
        if (!chunk.removed(row)) *out++ = handleOf(first + row);
    }
    ordinal += chunk.rowCount;
  }
  live.resize(static_cast<size_t>(out - live.data()));
  return live;
}

size_t Store::objectCount(uint32_t typeNumber) const {
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  return cls ? cls->liveCount : 0;
}

bool Store::noneRemoved(uint32_t typeNumber) const {
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  return cls != nullptr && cls->liveCount == cls->objectCount;
}

uint32_t Store::typeOf(zpiHandle<zzObj> object) const {
  RowPlace place;
  return locate(idOf(object), place) ? place.cls->typeNumber : 0;
}

uint64_t Store::ordinalOf(zpiHandle<zzObj> object) const { return creationOrdinal(object); }

zpiHandle<zzObj> Store::objectAt(uint32_t typeNumber, uint64_t ordinal) const {
  uint64_t id = packObjectId(typeNumber, ordinal & ordinalMask);
  RowPlace place;
  if (ordinal > ordinalMask || !locate(id, place)) return {};
  return handleOf(id);
}

uint64_t Store::storageBytes(uint32_t typeNumber) const {
  const ClassLayout* cls = impl_->lockedLayout(typeNumber);
  uint64_t bytes = 0;
  if (cls != nullptr)
    for (const ChunkView& chunk : cls->chunks) {
      ChunkHeader header;
      std::memcpy(&header, chunk.block, sizeof header);
      bytes += header.blockBytes;
    }
  return bytes;
}

void Store::reset() {
  if (impl_->chunkSink != nullptr) impl_->chunkSink->dropping();
  impl_->indexes.clear();
  std::unique_lock lock(impl_->registryMutex);
  impl_->table.clear();
  impl_->classByName.clear();
  impl_->columnCount = 0;
  // With no resolved path alive nothing can reach a layout any more.  A
  // process that resets often (tests, a fuzzer opening one file after
  // another) would otherwise keep every layout it ever defined.
  if (PathLease::live() == 0) {
    impl_->classes.clear();
    impl_->retired.clear();
    return;
  }
  // Paths resolved before keep pointing at their layouts: keep them, empty.
  // An old path reads only a layout's type number and objects, so the
  // columns and members go, and a retired layout costs a few hundred bytes.
  for (std::unique_ptr<ClassLayout>& cls : impl_->classes) {
    cls->objectCount = cls->liveCount = 0;
    cls->chunks.release();
    std::vector<HeapChunk>().swap(cls->heapChunks);
    std::vector<HeapChunk>().swap(cls->copiedChunks);
    std::vector<uint8_t>().swap(cls->written);
    std::unordered_map<std::string_view, uint32_t>().swap(cls->memberByName);
    std::vector<Member>().swap(cls->members);
    std::vector<Column>().swap(cls->columns);
    std::vector<uint32_t>().swap(cls->widths);
    impl_->retired.push_back(std::move(cls));
  }
  impl_->classes.clear();
}

}  // namespace zk

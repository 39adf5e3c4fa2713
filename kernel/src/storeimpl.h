// Kernel-private model of the store, shared by its parts: the class registry
// and layout (classes.cpp), path resolution (paths.cpp, objects.cpp), value
// encoding (encoding.cpp), objects and chunks (objectstore.cpp, heapchunk.cpp),
// the writers (writers.cpp) and the indexes (indexset.cpp).
//
// An object is a row of a chunk of its class.  Its handle is not an address
// but its identity, (type number, ordinal in its class), packed into the
// pointer's bits: handles and references stay valid while the store lives,
// whatever memory holds the chunks, and a removed object stays a tombstone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chunk.h"
#include "heapchunk.h"
#include "indexset.h"
#include "zkernel/objects.h"
#include "zkernel/store.h"

namespace zk {

// Handle bits: type number above, ordinal below.
constexpr unsigned ordinalBits = kOrdinalBits;
constexpr uint64_t ordinalMask = (uint64_t{1} << ordinalBits) - 1;
constexpr uint32_t maxClasses = kMaxClasses;

struct ObjectId {
  uint32_t typeNumber = 0;
  uint64_t ordinal = 0;
};

inline uint64_t packObjectId(uint32_t typeNumber, uint64_t ordinal) {
  return (uint64_t{typeNumber} << ordinalBits) | ordinal;
}
inline ObjectId unpackObjectId(uint64_t id) {
  return ObjectId{static_cast<uint32_t>(id >> ordinalBits), id & ordinalMask};
}
inline zpiHandle<zzObj> handleOf(uint64_t id) {
  return zpiHandle<zzObj>(reinterpret_cast<zzObj*>(static_cast<uintptr_t>(id)));
}
inline uint64_t idOf(zpiHandle<zzObj> handle) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle.get()));
}

// What a column holds in its cells.
enum class CellKind : uint8_t { scalar, text, reference };

// One leaf value of a class's objects, flattened through embedded objects and
// fixed arrays: column i is presence bit i.
struct Column {
  uint32_t prefix = 0;  // bytes of the columns before it in one row
  uint32_t width = 0;   // bytes of one cell
  CellKind kind = CellKind::scalar;
  ztiBaseType type = ztiNone;
  uint32_t characterWidth = 0;  // of a text: bytes of one character
};

// Bytes of a cell that holds a text: the text's offset in the text area.
constexpr uint32_t textCellWidth = 4;

struct Member {
  Attribute decl;
  uint32_t firstColumn = 0;
  uint32_t elementColumns = 0;  // columns per element
};

// A class's chunk views, as readers use them.  Elements change only through
// set, push_back and release, and every change that could leave a pointer
// into a chunk dangling or wrong (a block moved, copied or dropped, a view
// made with another capacity) advances the generation: a reader that kept a
// chunk's addresses between two reads (ztiReadPlace) compares it instead of
// looking the chunk up again.  A view made again for the same block with
// only more rows (an append) leaves it, so loads pay no atomic operation per
// object.  Changes happen while nothing reads, but writers on several threads
// (one chunk each) may move blocks at once, hence the atomic.
class ChunkViews {
 public:
  ChunkViews() = default;
  ChunkViews(const ChunkViews&) = delete;
  ChunkViews& operator=(const ChunkViews&) = delete;

  const ChunkView& operator[](size_t chunk) const { return views_[chunk]; }
  const ChunkView* data() const { return views_.data(); }
  size_t size() const { return views_.size(); }
  bool empty() const { return views_.empty(); }
  const ChunkView& back() const { return views_.back(); }
  auto begin() const { return views_.begin(); }
  auto end() const { return views_.end(); }
  const std::atomic<uint64_t>& generation() const { return generation_; }

  void set(size_t chunk, const ChunkView& view) {
    ChunkView& kept = views_[chunk];
    const bool sameAddresses = kept.block == view.block && kept.capacity == view.capacity &&
                               kept.tombstones == view.tombstones &&
                               kept.presence == view.presence && kept.values == view.values &&
                               kept.texts == view.texts && kept.summary == view.summary;
    kept = view;
    if (!sameAddresses) advance();
  }
  // More rows in the same block: a reader's kept rows are still right, and
  // the new ones fall outside them.
  void setRowCount(size_t chunk, uint32_t rowCount) { views_[chunk].rowCount = rowCount; }
  // A new chunk moves no block: what readers kept of the others stays right.
  void push_back(const ChunkView& view) { views_.push_back(view); }
  void reserve(size_t chunks) { views_.reserve(chunks); }
  // Drops every view and its memory.
  void release() {
    std::vector<ChunkView>().swap(views_);
    advance();
  }

 private:
  void advance() { generation_.fetch_add(1, std::memory_order_relaxed); }

  std::vector<ChunkView> views_;
  std::atomic<uint64_t> generation_{1};
};

// A class as stored: its members, its columns and its objects' chunks.
struct ClassLayout {
  std::string name;
  uint32_t typeNumber = 0;
  const ClassLayout* base = nullptr;
  std::vector<Member> members;  // its own; the base's columns come first
  std::unordered_map<std::string_view, uint32_t> memberByName;  // into members
  std::vector<Column> columns;   // the base's, then its own members' in order
  std::vector<uint32_t> widths;  // of the columns' cells, for moving chunks
  uint32_t rowWidth = 0;
  unsigned chunkShift = kChunkRowsShift;  // log2 of the rows of a full chunk

  // Its objects.  Changed only by object changes, never by definitions.
  ChunkViews chunks;  // what readers use
  // The memory behind chunks, one per chunk, when the store may change the
  // class.  An empty one is a chunk of a database file the store has not
  // changed: it is copied here when first written (writableChunk), and only
  // the chunks held here are written back.  Shorter than chunks (empty) for a
  // database opened for reading, whose chunks no one may change.
  std::vector<HeapChunk> heapChunks;
  std::vector<HeapChunk> copiedChunks;  // of a database, the blocks it could not use in place
  // Per chunk, whether a database writer has written it into its file while
  // the store went on filling the class, and it has not changed since (see
  // ChunkSink).  Shorter than chunks: the rest were not.
  std::vector<uint8_t> written;
  uint64_t objectCount = 0;  // tombstones included
  uint64_t liveCount = 0;
  // Objects a writer is about to add at once (Store::Appender::expect,
  // appendObjects): the first chunk then starts at its full size instead of
  // growing by copying.  0 when no writer said.
  uint64_t expectedObjects = 0;
  // The text room a new full chunk starts with (objectstore.cpp), from the
  // last full chunk; kept when the objects are removed, for the next load.
  uint64_t fullChunkText = 0;
  bool indexed = false;  // some index of the class needs to hear of changes

  uint32_t chunkRows() const { return uint32_t{1} << chunkShift; }
  const Member* ownMember(std::string_view name) const {
    auto found = memberByName.find(name);
    return found == memberByName.end() ? nullptr : &members[found->second];
  }
};

// The classes by type number, readable without a lock while classes are
// defined: a fixed directory of blocks that never move.
class ClassTable {
 public:
  ClassTable();
  ~ClassTable();
  ClassTable(const ClassTable&) = delete;
  ClassTable& operator=(const ClassTable&) = delete;

  const ClassLayout* find(uint32_t typeNumber) const {
    if (typeNumber == 0 || typeNumber > maxClasses) return nullptr;
    const Block* block = blocks_[typeNumber >> blockShift].load(std::memory_order_acquire);
    if (block == nullptr) return nullptr;
    return block->entries[typeNumber & (blockSize - 1)].load(std::memory_order_acquire);
  }
  // Under the registry's lock.
  void put(uint32_t typeNumber, ClassLayout* layout);
  void clear();

 private:
  static constexpr unsigned blockShift = 12;
  static constexpr uint32_t blockSize = uint32_t{1} << blockShift;
  struct Block {
    std::atomic<ClassLayout*> entries[blockSize] = {};
  };
  std::atomic<Block*> blocks_[(maxClasses >> blockShift) + 1] = {};
};

// Following a reference: read the id in the column, then expect that class.
struct PathHop {
  uint32_t column = 0;
  uint32_t prefix = 0;
  uint32_t targetType = 0;
  const ClassLayout* target = nullptr;
};

// Counts the resolved paths alive in the process, so that a reset knows
// whether any old path may still point at the layouts it drops.
class PathLease {
 public:
  PathLease() noexcept { live_.fetch_add(1); }
  PathLease(const PathLease&) noexcept : PathLease() {}
  PathLease& operator=(const PathLease&) noexcept { return *this; }
  ~PathLease() { live_.fetch_sub(1); }
  static long live() noexcept { return live_.load(); }

 private:
  static inline std::atomic<long> live_{0};
};

// A path resolved against a class's layout once; following it needs no
// lookup.  It keeps the layouts it goes through: a reset while paths live
// retires layouts without freeing them (emptied of objects and of their
// columns), so every object fails an old path, and new classes do not touch
// it; a reset with no path alive frees them.
struct ResolvedPath {
  PathLease lease;
  bool ok = false;
  std::string text;         // the path as written
  std::string description;  // of a described resolution: what dump() prints
  uint32_t typeNumber = 0;
  const ClassLayout* cls = nullptr;
  std::vector<PathHop> hops;
  uint32_t column = 0;  // of the leaf in its holder's class
  uint32_t prefix = 0;
  uint32_t width = 0;  // bytes of the leaf's cell
  CellKind kind = CellKind::scalar;
  uint32_t size = 0;              // bytes of the value (a text's most, NUL included)
  uint32_t holderTypeNumber = 0;  // the class of the object holding the leaf
  ztiBaseType baseType = ztiNone;
  uint32_t stringLength = 0;  // characters, NUL included; 0 for a scalar
  uint32_t targetType = 0;    // the referenced class of a reference leaf
  bool stringFlag = false;
  bool crossesReference = false;
};

// A database writer that takes a class's chunks as they are completed, to
// write them into its file while a load goes on (Database::writeAsCompleted).
// The store tells it when a chunk is complete (it will not grow any more),
// before one it took changes, and before it drops chunks.
class ChunkSink {
 public:
  virtual ~ChunkSink() = default;
  // Whether the chunk is the sink's to write, at once (then it marks it in
  // cls.written) or at save, copied with its text area cut to its used part;
  // if not, the store shrinks it as usual.
  virtual bool completed(ClassLayout& cls, size_t chunk) = 0;
  // Objects were made first (Store::appendObjects), on the thread that
  // fills the store, for Appenders to write their values on other threads:
  // the sink may prepare to take their chunks, since it cannot grow
  // cls.written while those threads run.
  virtual void madeForWriters(ClassLayout& cls) = 0;
  // As completed, for a chunk of objects made first that an Appender wrote
  // from its first row to its last, on any thread; each chunk at most once.
  virtual bool completedBeside(ClassLayout& cls, size_t chunk) = 0;
  // The chunk is about to change (it will be written again at save).
  virtual void changing(ClassLayout& cls, size_t chunk) = 0;
  // Chunks are about to be dropped (a reset, or all objects of a class
  // removed): what was written of them no longer stands for the store.
  virtual void dropping() = 0;
};

// The store's state.  Object changes (rows, values, indexes) happen only
// while nothing reads; the registry is locked because classes may be defined
// while other threads parse and resolve.
struct Store::Impl {
  // First, so that it goes last: the classes' chunk blocks are given back to
  // it as they go.
  ChunkRegions chunkRegions;
  mutable std::shared_mutex registryMutex;
  std::vector<std::unique_ptr<ClassLayout>> classes;  // type number - 1
  std::unordered_map<std::string, uint32_t> classByName;
  std::vector<std::unique_ptr<ClassLayout>> retired;  // by resets; still named by old paths
  uint64_t columnCount = 0;                           // of all classes, against kMaxStoreColumns
  ClassTable table;
  IndexSet indexes;
  ChunkSink* chunkSink = nullptr;  // while a database writer takes chunks

  ClassLayout* layout(uint32_t typeNumber) const {
    if (typeNumber == 0 || typeNumber > classes.size()) return nullptr;
    return classes[typeNumber - 1].get();
  }
  // Layouts never move, so the pointer stays good after the lock.
  ClassLayout* lockedLayout(uint32_t typeNumber) const {
    std::shared_lock lock(registryMutex);
    return layout(typeNumber);
  }
};

// The heap block of a chunk the store may change, copied from its database
// block when first asked; null when the class's chunks are not the store's
// to change (a database opened for reading) or memory runs out.
HeapChunk* writableChunk(ClassLayout& cls, size_t chunk);

// Adds an object without values at the end of the class (its ordinal in
// ordinal); false when the class is full or memory runs out.  The caller
// tells the indexes.
bool appendObject(ClassLayout& cls, uint64_t& ordinal);

// Set while the store lives; Store::instance() makes it.
extern Store::Impl* theStore;
inline Store::Impl& storeState() { return *theStore; }

// Shared helpers of the store's parts.
bool isClassName(std::string_view name);  // with namespace qualifiers (ns::Name)
bool isIntegerType(ztiBaseType type);
const char* typeName(ztiBaseType type);

// The class of a type number, or null; safe while classes are defined.
inline const ClassLayout* classLayout(uint32_t typeNumber) {
  return storeState().table.find(typeNumber);
}

// With describe, description says what it found (or why it did not resolve).
ResolvedPath resolvePath(uint32_t typeNumber, std::string_view path, bool describe = false);
// resolvePath into a ResolvedPath the caller has just made, without moving it.
void resolvePathInto(ResolvedPath& result, uint32_t typeNumber, std::string_view path,
                     bool describe = false);

// Where an object's row lies; false for an empty handle, an unknown class or
// ordinal, or a removed object.
struct RowPlace {
  const ClassLayout* cls = nullptr;
  const ChunkView* chunk = nullptr;
  uint32_t row = 0;
};
// With the class known (a resolved path's), only the ordinal is checked.
inline bool locateIn(const ClassLayout* cls, uint64_t id, RowPlace& place) {
  ObjectId object = unpackObjectId(id);
  if (object.typeNumber != cls->typeNumber || object.ordinal >= cls->objectCount) return false;
  const ChunkView& chunk = cls->chunks[object.ordinal >> cls->chunkShift];
  uint32_t row = static_cast<uint32_t>(object.ordinal & (cls->chunkRows() - 1));
  if (chunk.removed(row)) return false;
  place = RowPlace{cls, &chunk, row};
  return true;
}
inline bool locate(uint64_t id, RowPlace& place) {
  const ClassLayout* cls = classLayout(unpackObjectId(id).typeNumber);
  return cls != nullptr && locateIn(cls, id, place);
}

// The object's place in the objects of its class: later objects have larger
// ordinals, so sorting by it gives creation order.
inline uint64_t creationOrdinal(zpiHandle<zzObj> object) {
  return unpackObjectId(idOf(object)).ordinal;
}

}  // namespace zk

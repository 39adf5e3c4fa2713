// The store in an LMDB file.
//
// Named trees of the file:
//   meta     "kind" -> "zqr database", "format" -> uint32, "schema" -> the
//            classes with each one's chunk count, "blob" -> the
//            application's bytes
//   chunks   (type number, chunk number) big-endian -> the chunk block as the
//            store holds it (chunk.h), so that a reader uses it in place;
//            keys at or past a class's chunk count (and of classes the schema
//            lacks) are the stage of a load that has not finished
//   indexes  (type number big-endian, path) -> the saved index (indexset.cpp)
#include "zkernel/database.h"

#include <fcntl.h>
#include <lmdb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "chunkstager.h"
#include "chunksum.h"
#include "lmdbcheck.h"
#include "storeimpl.h"
#include "writefailure.h"

namespace zk {
namespace {

constexpr const char* databaseKind = "zqr database";
// Address space reserved for the map (the file grows only as written): four
// times the file, and at least 64 GiB, which is as much as a process under
// the thread sanitizer may map.  A write past it fails with a message.
uint64_t mapBytesFor(uint64_t fileBytes) {
  return std::max<uint64_t>(uint64_t{64} << 30, fileBytes * 4);
}

std::string lmdbText(int code) { return mdb_strerror(code); }

MDB_val valueOf(const void* bytes, size_t size) { return MDB_val{size, const_cast<void*>(bytes)}; }

std::string chunkKey(uint32_t typeNumber, uint64_t chunk) {
  std::string key(12, '\0');
  for (int i = 0; i < 4; ++i)
    key[static_cast<size_t>(i)] = static_cast<char>(typeNumber >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i)
    key[static_cast<size_t>(4 + i)] = static_cast<char>(chunk >> (56 - 8 * i));
  return key;
}

uint32_t readBigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}
uint64_t readBigEndian64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
  return value;
}

// The schema's bytes: for each class in type-number order its name, base
// and attributes.
class Writer {
 public:
  template <class T>
  void put(T value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(const std::string& value) {
    put(static_cast<uint32_t>(value.size()));
    out_ += value;
  }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
};

class Reader {
 public:
  Reader(const void* bytes, size_t size) : at_(static_cast<const char*>(bytes)), left_(size) {}
  template <class T>
  bool get(T& value) {
    if (left_ < sizeof value) return false;
    std::memcpy(&value, at_, sizeof value);
    at_ += sizeof value;
    left_ -= sizeof value;
    return true;
  }
  bool text(std::string& value) {
    uint32_t size = 0;
    if (!get(size) || size > left_) return false;
    value.assign(at_, size);
    at_ += size;
    left_ -= size;
    return true;
  }
  bool done() const { return left_ == 0; }

 private:
  const char* at_;
  size_t left_;
};

struct StoredClass {
  std::string name;
  uint32_t base = 0;
  std::vector<Attribute> attributes;
  uint64_t chunks = 0;  // published; from format 3 (before, every key is)
};

// From format 3 the schema says how many chunks each class has: a load
// commits its full chunks before it publishes them, and readers go by this
// count rather than by the keys they find.
constexpr uint32_t countedChunksFormat = 3;

std::string schemaBytes(const Store::Impl& impl, uint32_t classCount) {
  Writer out;
  out.put(classCount);
  for (uint32_t t = 0; t < classCount; ++t) {
    const ClassLayout* cls = impl.classes[t].get();
    out.text(cls->name);
    out.put(cls->base ? cls->base->typeNumber : 0U);
    out.put(static_cast<uint32_t>(cls->members.size()));
    for (const Member& member : cls->members) {
      out.text(member.decl.name);
      out.put(static_cast<uint32_t>(member.decl.type));
      out.put(member.decl.stringLength);
      out.put(member.decl.arrayLength);
      out.put(member.decl.targetType);
    }
    out.put(static_cast<uint64_t>(cls->chunks.size()));
  }
  return std::move(out.bytes());
}

bool readSchema(const MDB_val& value, uint32_t format, std::vector<StoredClass>& classes) {
  Reader in(value.mv_data, value.mv_size);
  uint32_t count = 0;
  if (!in.get(count) || count > kMaxClasses) return false;
  for (uint32_t c = 0; c < count; ++c) {
    StoredClass cls;
    uint32_t members = 0;
    if (!in.text(cls.name) || !in.get(cls.base) || !in.get(members)) return false;
    for (uint32_t m = 0; m < members; ++m) {
      Attribute decl;
      uint32_t type = 0;
      if (!in.text(decl.name) || !in.get(type) || !in.get(decl.stringLength) ||
          !in.get(decl.arrayLength) || !in.get(decl.targetType))
        return false;
      decl.type = static_cast<ztiBaseType>(type);
      cls.attributes.push_back(std::move(decl));
    }
    if (format >= countedChunksFormat && !in.get(cls.chunks)) return false;
    classes.push_back(std::move(cls));
  }
  return in.done();
}

// Whether the `width` bytes that end the used text area at a multiple of
// width are a NUL character: then a reader that starts at any aligned offset
// inside the area meets a NUL before the area ends.
bool endsWithNul(const ChunkView& view, uint64_t used, uint64_t width) {
  const uint64_t end = used / width * width;
  if (end < width) return false;
  for (uint64_t b = end - width; b < end; ++b)
    if (view.texts[b] != 0) return false;
  return true;
}

// The offsets of a text column's cells in the rows with a value: the largest
// and all of them or-ed together (so their common alignment).  One pass with
// the presence bit as a mask, no branch or division per row: this check runs
// over every row of a database before its first query.
struct OffsetSpread {
  uint32_t largest = 0;
  uint32_t ored = 0;
};
OffsetSpread offsetSpread(const ChunkView& view, const Column& column, uint32_t c) {
  const uint8_t* cells = view.columnValues(column.prefix);
  const uint8_t* bits = view.presenceOf(c);
  OffsetSpread spread;
  const auto fold = [&spread](uint32_t offset) {
    spread.largest = std::max(spread.largest, offset);
    spread.ored |= offset;
  };
  // A complete column (the summary was checked against the bits) is read
  // without its bits, in a loop the compiler vectorises.
  const auto offsetAt = [cells](uint32_t row) {
    uint32_t offset = 0;
    std::memcpy(&offset, cells + uint64_t{row} * textCellWidth, sizeof offset);
    return offset;
  };
  if (view.complete(c)) {
    for (uint32_t row = 0; row < view.rowCount; ++row) fold(offsetAt(row));
    return spread;
  }
  for (uint32_t row = 0; row < view.rowCount; ++row)
    fold(offsetAt(row) & (0U - static_cast<uint32_t>(bitAt(bits, row))));
  return spread;
}

// Whether every text a chunk's cells designate starts inside its used text
// area, aligned to its characters, and ends with a NUL character there:
// readers take a text's end from its NUL.  When the area ends with a NUL
// character of the column's width, an aligned offset inside it is enough;
// otherwise (texts of narrower characters last) each text is read to its NUL.
bool textsInside(const ChunkView& view, const std::vector<Column>& columns) {
  uint64_t used = 0;
  std::memcpy(&used, view.block + offsetof(ChunkHeader, textUsed), sizeof used);
  for (uint32_t c = 0; c < columns.size(); ++c) {
    const Column& column = columns[c];
    if (column.kind != CellKind::text) continue;
    const uint64_t width = column.characterWidth;
    if (width == 0) return false;
    auto isNul = [&](uint64_t i) {
      for (uint64_t b = 0; b < width; ++b)
        if (view.texts[i + b] != 0) return false;
      return true;
    };
    if (column.width == textCellWidth && std::has_single_bit(width) &&
        endsWithNul(view, used, width)) {
      // An absent row's offset counts as 0, which the area's NUL covers.
      const OffsetSpread spread = offsetSpread(view, column, c);
      if ((spread.ored & (width - 1)) != 0 || spread.largest + width > used) return false;
      continue;
    }
    for (uint32_t row = 0; row < view.rowCount; ++row) {
      if (!view.present(c, row)) continue;
      uint32_t offset = 0;
      std::memcpy(&offset, view.cell(column.prefix, column.width, row), sizeof offset);
      if (offset % width != 0 || offset + width > used) return false;
      uint64_t at = offset;
      while (at + width <= used && !isNul(at)) at += width;
      if (at + width > used) return false;
    }
  }
  return true;
}

// A cursor closed however the read that opened it ends (an allocation
// that throws included).
struct Cursor {
  MDB_cursor* cursor = nullptr;
  Cursor() = default;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() {
    if (cursor != nullptr) mdb_cursor_close(cursor);
  }
};

// The objects of a chunk that are not tombstones (a summary, which says, has
// been checked against the bits).
uint64_t liveRows(const ChunkView& view) {
  const uint32_t removed =
      view.summary != nullptr ? view.summaryWord(0) : countSetBits(view.tombstones, view.rowCount);
  return view.rowCount - removed;
}

}  // namespace

struct Database::Impl : ChunkSink {
  std::string path;
  DatabaseMode mode = DatabaseMode::readOnly;
  MDB_env* env = nullptr;
  // The snapshot read: a reader's from open to close, a writer's from open
  // to its last commit (its attached chunks are views of it), then one on
  // that commit.
  MDB_txn* txn = nullptr;
  MDB_txn* write = nullptr;  // a writer's last transaction, begun at save
  MDB_dbi meta = 0, chunks = 0, indexes = 0;
  bool empty = true;
  uint32_t fileFormat = kDatabaseFormat;  // as the file says; a save makes it this kernel's
  bool writing = false;                   // may still write (open for writing, not saved)
  bool attached = false;                  // the store's classes are this file's
  std::vector<const ClassLayout*> attachedClasses;  // to tell them after a reset
  // The chunk count of each class (by type number - 1) that the snapshot's
  // schema publishes, for a file of format 3 on; keys past them are a stage.
  std::vector<uint64_t> publishedChunks;
  // A writer holds this descriptor of LMDB's lock file under flock from open
  // to its last commit: between the commits of a load LMDB's own writer lock
  // is free, and another writer must not take it then.  It stays open until
  // the environment closes, since closing any descriptor of the lock file
  // would drop LMDB's own (fcntl) locks on it.
  int writerLock = -1;
  bool locked = false;

  // Whether the store still holds the classes attached from this file: a
  // reset in between leaves other classes, whose chunks are not the file's.
  bool storeIsAttached(const Store::Impl& state) const {
    if (!attached || state.classes.size() < attachedClasses.size()) return false;
    for (size_t t = 0; t < attachedClasses.size(); ++t)
      if (state.classes[t].get() != attachedClasses[t]) return false;
    return true;
  }
  uint64_t pageBytes = 4096;
  std::string blob;
  // Copies of the small saved indexes a writer attached (see inPlace).
  std::vector<std::unique_ptr<uint64_t[]>> copiedValues;

  // Chunks committed as the store completes them (writeAsCompleted): the
  // classes taken from (1 to takenClasses), the thread that fills the store,
  // and whether what was taken still stands for the store (a reset or a
  // class emptied drops chunks taken).
  bool taking = false;
  uint32_t takenClasses = 0;
  std::thread::id fillingThread;
  std::atomic<bool> tookAny{false};  // set by completedBeside on the store's writer threads too
  bool takenStand = true;
  // Set by the stager's thread, read by the writer's once it has drained:
  // whether the stage an earlier writer left was removed (by the first of
  // this writer's transactions), and whether a stage of this writer's own
  // is in the file.
  std::atomic<bool> staleStageGone{false};
  std::atomic<bool> staged{false};
  ChunkStager stager;

  ~Impl() override {
    // The stager may be reading the store's chunks and holding a write.
    stopTaking();
    forgetWritten();
    if (write != nullptr) mdb_txn_abort(write);
    // A writer that stops before its last commit (a refused record, a write
    // that failed) removes what it staged, where it can; the next writer
    // removes it otherwise.
    if (staged && locked) removeOwnStage();
    if (txn != nullptr) mdb_txn_abort(txn);
    if (env != nullptr) mdb_env_close(env);
    if (writerLock >= 0) ::close(writerLock);
  }

  // The store stops telling this writer of its chunks; which ones were
  // committed stays in `written` until forgetWritten, for the save.
  void stopTaking() {
    stager.stop();
    if (!taking) return;
    taking = false;
    Store::Impl& state = storeState();
    if (state.chunkSink == this) state.chunkSink = nullptr;
  }
  // Marks left in the store would send its next change of such a chunk to a
  // writer that is gone.
  void forgetWritten() {
    if (!tookAny) return;
    for (const auto& cls : storeState().classes) std::vector<uint8_t>().swap(cls->written);
    tookAny = false;
  }

  // The published chunk count of a class (0 for a class the file lacks).
  uint64_t publishedCount(uint32_t typeNumber) const {
    return typeNumber - 1 < publishedChunks.size() ? publishedChunks[typeNumber - 1] : 0;
  }

  bool completed(ClassLayout& cls, size_t chunk) override {
    if (!taking || !takenStand || cls.typeNumber > takenClasses ||
        std::this_thread::get_id() != fillingThread || chunk >= cls.heapChunks.size() ||
        cls.heapChunks[chunk].empty())
      return false;
    releaseCommitted();
    // Either way the chunk is this writer's to copy, fitted, now or at save:
    // the store need not shrink it.  A chunk readers may read (an existing
    // class's last one, which an append filled) changes only in the last
    // transaction.
    if (chunk < publishedCount(cls.typeNumber)) return true;
    if (cls.written.size() <= chunk) cls.written.resize(chunk + 1);
    if (!stager.add(StagedChunk{&cls, chunk, cls.heapChunks[chunk].bytes()})) return true;
    cls.written[chunk] = 1;
    tookAny = true;
    return true;
  }

  // Whether this writer takes the class's chunks now.
  bool takes(const ClassLayout& cls) const {
    return taking && takenStand && cls.typeNumber <= takenClasses;
  }

  // Every mark a writer thread may set exists before those threads start.
  void madeForWriters(ClassLayout& cls) override {
    if (takes(cls) && std::this_thread::get_id() == fillingThread &&
        cls.written.size() < cls.heapChunks.size())
      cls.written.resize(cls.heapChunks.size());
  }

  // Each writer thread hands over chunks of its own: it sets only their
  // marks, and what the heap copies are freed for waits for the save (the
  // chunks' views are the filling thread's to change).
  bool completedBeside(ClassLayout& cls, size_t chunk) override {
    if (!takes(cls) || chunk >= cls.written.size() || chunk >= cls.heapChunks.size() ||
        cls.heapChunks[chunk].empty())
      return false;
    if (chunk < publishedCount(cls.typeNumber)) return true;
    // An Appender leaves its last chunk from its destructor, where an
    // exception would end the process: without room to hand the chunk
    // over, the store shrinks it as usual and save writes it.
    try {
      if (!stager.add(StagedChunk{&cls, chunk, cls.heapChunks[chunk].bytes()})) return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
    cls.written[chunk] = 1;
    tookAny = true;
    return true;
  }

  void changing(ClassLayout& cls, size_t chunk) override {
    stager.drain();
    cls.written[chunk] = 0;
  }

  void dropping() override {
    stager.drain();
    takenStand = false;
  }

  bool fail(std::string& message, const std::string& why) {
    message = path + ": " + why;
    return false;
  }

  bool checkPages(uint64_t txnid, std::string& message) {
    int fd = -1;
    struct stat info {};
    std::string why;
    if (mdb_env_get_fd(env, &fd) != 0 || ::fstat(fd, &info) != 0)
      return fail(message, "cannot read the database file");
    if (!checkLmdbFile(fd, static_cast<uint64_t>(info.st_size), txnid, why))
      return fail(message, "the database file is damaged (" + why + ")");
    return true;
  }

  // Waits for any other writer of the file, which holds the lock from its
  // open to its last commit.
  bool lockForWriting(std::string& message) {
    const std::string lockPath = path + "-lock";
    writerLock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (writerLock < 0) return fail(message, "cannot open: " + lmdbText(errno));
    int rc = 0;
    while ((rc = ::flock(writerLock, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return fail(message, "cannot open: " + lmdbText(errno));
    locked = true;
    return true;
  }
  void unlockForWriting() {
    if (locked) ::flock(writerLock, LOCK_UN);
    locked = false;
  }

  bool get(MDB_dbi dbi, const std::string& key, MDB_val& value) {
    MDB_val k = valueOf(key.data(), key.size());
    return mdb_get(txn, dbi, &k, &value) == 0;
  }

  // A file is made a database only when it holds nothing yet: an LMDB file
  // of another program is refused, not written into.  A writer reads here
  // through its snapshot; its first write makes the trees of a new file.
  bool openTrees(std::string& message, bool create) {
    int rc = mdb_dbi_open(txn, "meta", 0, &meta);
    if (rc == MDB_NOTFOUND && create) {
      MDB_stat main{};
      MDB_dbi root = 0;
      if (mdb_dbi_open(txn, nullptr, 0, &root) != 0 || mdb_stat(txn, root, &main) != 0 ||
          main.ms_entries != 0)
        return fail(message, "not a zqr database (an LMDB file of another kind)");
      empty = true;
      return true;
    }
    if (rc == MDB_NOTFOUND)
      return fail(message, "not a zqr database (an LMDB file of another kind)");
    if (rc != 0) return fail(message, "cannot read the database: " + lmdbText(rc));
    MDB_val kind;
    if (!get(meta, "kind", kind)) {
      if (!create) return fail(message, "not a zqr database (an LMDB file of another kind)");
      empty = true;
      return true;
    }
    if (std::string(static_cast<const char*>(kind.mv_data), kind.mv_size) != databaseKind)
      return fail(message, "not a zqr database (an LMDB file of another kind)");
    MDB_val format;
    uint32_t version = 0;
    if (!get(meta, "format", format) || format.mv_size != sizeof version)
      return fail(message, "the database file is damaged (no format version)");
    std::memcpy(&version, format.mv_data, sizeof version);
    if (version > kDatabaseFormat)
      return fail(message, "database format " + std::to_string(version) +
                               " is newer than this zqr reads (" + std::to_string(kDatabaseFormat) +
                               "); use a newer zqr");
    if (version < kOldestDatabaseFormat)
      return fail(message,
                  "database format " + std::to_string(version) + " is not one this zqr reads");
    fileFormat = version;
    if (mdb_dbi_open(txn, "chunks", 0, &chunks) != 0 ||
        mdb_dbi_open(txn, "indexes", 0, &indexes) != 0)
      return fail(message, "the database file is damaged (its trees are missing)");
    MDB_val schema, stored;
    empty = !get(meta, "schema", schema);
    std::vector<StoredClass> classes;
    // A schema that cannot be read is reported by attach.
    if (!empty && fileFormat >= countedChunksFormat && readSchema(schema, fileFormat, classes))
      for (const StoredClass& cls : classes) publishedChunks.push_back(cls.chunks);
    if (get(meta, "blob", stored))
      blob.assign(static_cast<const char*>(stored.mv_data), stored.mv_size);
    return true;
  }

  // A writer's tree handles, opened in its snapshot, made the
  // environment's: LMDB closes the handles a read transaction opened when it
  // is abandoned, and a write transaction begun meanwhile does not see them
  // (it would open the trees again, and the abandon would close those).  So
  // the snapshot is committed, which keeps them, and taken again; the
  // writer lock keeps other writers out in between.
  bool keepTreeHandles(bool exists, std::string& message) {
    const uint64_t state = mdb_txn_id(txn);
    int rc = mdb_txn_commit(txn);
    txn = nullptr;
    if (rc == 0) rc = mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    if (rc != 0) return fail(message, "cannot begin a transaction: " + lmdbText(rc));
    if (mdb_txn_id(txn) == state) return true;
    // A writer that does not take the lock committed in between.
    publishedChunks.clear();
    blob.clear();
    return (!exists || checkPages(mdb_txn_id(txn), message)) && openTrees(message, true);
  }

  // The trees in a write transaction: a new file's are made by its first.
  bool openWriteTrees(MDB_txn* into, MDB_dbi& metaTree, MDB_dbi& chunkTree, MDB_dbi& indexTree) {
    return succeeded(mdb_dbi_open(into, "meta", MDB_CREATE, &metaTree)) &&
           succeeded(mdb_dbi_open(into, "chunks", MDB_CREATE, &chunkTree)) &&
           succeeded(mdb_dbi_open(into, "indexes", MDB_CREATE, &indexTree));
  }

  // Removes what a load that did not finish committed beyond what the
  // snapshot publishes: every key of a file without a schema, or the keys
  // at or past each class's count and of classes the schema lacks.  A file
  // of an older format has no stage: no writer stages into one.
  bool removeStage(MDB_txn* into, MDB_dbi chunkTree, MDB_dbi indexTree) {
    if (empty)
      return succeeded(mdb_drop(into, chunkTree, 0)) && succeeded(mdb_drop(into, indexTree, 0));
    if (fileFormat < countedChunksFormat) return true;
    Cursor cursor;
    if (!succeeded(mdb_cursor_open(into, chunkTree, &cursor.cursor))) return false;
    std::vector<std::string> stage;
    const auto collect = [&](uint32_t typeNumber, uint64_t from, bool anyClass) {
      std::string start = chunkKey(typeNumber, from);
      MDB_val key = valueOf(start.data(), start.size()), value;
      for (int rc = mdb_cursor_get(cursor.cursor, &key, &value, MDB_SET_RANGE); rc == 0;
           rc = mdb_cursor_get(cursor.cursor, &key, &value, MDB_NEXT)) {
        const auto* k = static_cast<const uint8_t*>(key.mv_data);
        if (!anyClass && (key.mv_size != 12 || readBigEndian32(k) != typeNumber)) break;
        stage.emplace_back(static_cast<const char*>(key.mv_data), key.mv_size);
      }
    };
    const auto classCount = static_cast<uint32_t>(publishedChunks.size());
    for (uint32_t t = 1; t <= classCount; ++t) collect(t, publishedChunks[t - 1], false);
    collect(classCount + 1, 0, true);
    for (const std::string& key : stage) {
      MDB_val k = valueOf(key.data(), key.size());
      if (!succeeded(mdb_del(into, chunkTree, &k, nullptr))) return false;
    }
    return true;
  }

  // One batch of completed chunks committed on the stager's thread, in a
  // transaction of its own, under keys no reader reads until the last
  // transaction publishes them.  Its meta page is not synced (MDB_NOMETASYNC
  // is on while staging): a crash may undo the last such commit, which
  // loses nothing published, and the last transaction's sync makes every
  // page before it durable.
  bool stage(StagedChunk* batch, size_t count) {
    MDB_txn* stageTxn = nullptr;
    if (mdb_txn_begin(env, nullptr, 0, &stageTxn) != 0) return false;
    MDB_dbi metaTree = 0, chunkTree = 0, indexTree = 0;
    bool good = openWriteTrees(stageTxn, metaTree, chunkTree, indexTree) &&
                (staleStageGone || removeStage(stageTxn, chunkTree, indexTree));
    for (size_t i = 0; good && i < count; ++i)
      good = putChunk(stageTxn, chunkTree, chunkKey(batch[i].cls->typeNumber, batch[i].chunk),
                      batch[i].block);
    if (!good) {
      mdb_txn_abort(stageTxn);
      return false;
    }
    if (mdb_txn_commit(stageTxn) != 0) return false;
    staleStageGone = true;
    staged = true;
    findInFile(chunkTree, batch, count);
    return true;
  }

  // Where the map holds each chunk of a committed batch: the loader then
  // reads it there and frees its heap copy.  Its pages stay put until this
  // writer's last transaction rewrites it (it copies it back first), or a
  // writer removes the stage (after this writer is gone).
  void findInFile(MDB_dbi chunkTree, StagedChunk* batch, size_t count) {
    MDB_txn* look = nullptr;
    if (mdb_txn_begin(env, nullptr, MDB_RDONLY, &look) != 0) return;
    for (size_t i = 0; i < count; ++i) {
      const std::string key = chunkKey(batch[i].cls->typeNumber, batch[i].chunk);
      MDB_val k = valueOf(key.data(), key.size()), value;
      if (mdb_get(look, chunkTree, &k, &value) != 0 || !inPlace(value)) continue;
      batch[i].inFile = static_cast<const uint8_t*>(value.mv_data);
      batch[i].fileBytes = value.mv_size;
    }
    mdb_txn_abort(look);
  }

  // The heap copies of the chunks committed since the last call, dropped
  // for their views in the file, so that a load's memory does not grow with
  // what it has written.  On the loader's thread, between its changes.
  size_t released = 0;
  bool releasedAny = false;
  void releaseCommitted() {
    std::array<StagedChunk, 16> done;
    for (size_t count; (count = stager.committedFrom(released, done.data(), done.size())) > 0;) {
      released += count;
      for (size_t i = 0; i < count; ++i) release(done[i]);
    }
  }
  void release(const StagedChunk& chunk) {
    ClassLayout& cls = *chunk.cls;
    const size_t c = chunk.chunk;
    // Changed since it was handed over (then written again at save).
    if (chunk.inFile == nullptr || c >= cls.written.size() || cls.written[c] == 0 ||
        cls.heapChunks[c].empty())
      return;
    ChunkView view;
    if (!ChunkView::over(chunk.inFile, chunk.fileBytes, static_cast<uint32_t>(cls.columns.size()),
                         cls.rowWidth, view) ||
        view.rowCount != cls.chunks[c].rowCount)
      return;
    cls.chunks.set(c, view);
    cls.heapChunks[c] = HeapChunk();
    releasedAny = true;
  }

  // What a writer that gives up committed of its own: removed in a
  // transaction of its own, synced as any last one.
  void removeOwnStage() {
    mdb_env_set_flags(env, MDB_NOMETASYNC, 0);
    MDB_txn* cleanup = nullptr;
    if (mdb_txn_begin(env, nullptr, 0, &cleanup) != 0) return;
    MDB_dbi metaTree = 0, chunkTree = 0, indexTree = 0;
    if (openWriteTrees(cleanup, metaTree, chunkTree, indexTree) &&
        removeStage(cleanup, chunkTree, indexTree)) {
      if (mdb_txn_commit(cleanup) == 0) staged = false;
    } else {
      mdb_txn_abort(cleanup);
    }
  }

  bool put(MDB_dbi dbi, const std::string& key, const void* bytes, size_t size) {
    MDB_val k = valueOf(key.data(), key.size());
    MDB_val v = valueOf(bytes, size);
    return succeeded(mdb_put(write, dbi, &k, &v, 0));
  }

  // A chunk goes into the file with its text area cut to its used part
  // and its checksum, computed over the bytes as they lie in the file's page.
  bool putChunk(MDB_txn* into, MDB_dbi chunkTree, const std::string& key, const uint8_t* block) {
    MDB_val k = valueOf(key.data(), key.size());
    MDB_val v{HeapChunk::fittedBytes(block), nullptr};
    if (!succeeded(mdb_put(into, chunkTree, &k, &v, MDB_RESERVE))) return false;
    HeapChunk::copyFitted(block, static_cast<uint8_t*>(v.mv_data));
    sealChunk(static_cast<uint8_t*>(v.mv_data), v.mv_size);
    return true;
  }

  // The first failure is kept: the stager's thread and the writer's both
  // write it, never at once (the writer's only after the stager stopped).
  std::atomic<int> writeFailure{0};  // LMDB's answer to the write that failed
  bool succeeded(int rc) {
    int none = 0;
    if (rc != 0) writeFailure.compare_exchange_strong(none, rc);
    return rc == 0;
  }
  bool failWrite(std::string& message, int rc) {
    int fd = -1;
    if (mdb_env_get_fd(env, &fd) != 0) fd = -1;
    return fail(message, "cannot write the database: " + describeWriteFailure(rc, fd));
  }

  // Whether a value may be used where the map holds it.  It must lie 8-byte
  // aligned.  A writer also keeps the views after its commit, when the pages
  // that commit replaced may be given to the next writer: only a value on
  // pages of its own (larger than a page) stays where it was unless it is
  // itself rewritten, while a small one shares a leaf page that writing any
  // key beside it replaces.
  bool inPlace(const MDB_val& value) const {
    return reinterpret_cast<uintptr_t>(value.mv_data) % 8 == 0 &&
           (!writing || value.mv_size >= pageBytes);
  }

  // Visits the chunks a reader reads, in key order: from format 3 each
  // class's chunks below the count its schema publishes (the keys past it
  // are a stage, never read), before it every key.  False when visit says
  // so or a published chunk is missing (missing is then set).
  template <class Visit>
  bool forEachPublishedChunk(Visit visit, bool& missing) {
    missing = false;
    Cursor chunkCursor;
    MDB_cursor*& cursor = chunkCursor.cursor;
    if (mdb_cursor_open(txn, chunks, &cursor) != 0) return missing = true, false;
    MDB_val key, value;
    if (fileFormat < countedChunksFormat) {
      for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0;
           rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT))
        if (!visit(key, value)) return false;
      return true;
    }
    for (uint32_t t = 1; t <= publishedChunks.size(); ++t) {
      for (uint64_t n = 0; n < publishedChunks[t - 1]; ++n) {
        const std::string expected = chunkKey(t, n);
        key = valueOf(expected.data(), expected.size());
        int rc = mdb_cursor_get(cursor, &key, &value, n == 0 ? MDB_SET_RANGE : MDB_NEXT);
        if (rc != 0 || key.mv_size != expected.size() ||
            std::memcmp(key.mv_data, expected.data(), expected.size()) != 0)
          return missing = true, false;
        if (!visit(key, value)) return false;
      }
    }
    return true;
  }

  // The writer's chunks and indexes: each changed chunk (the store holds
  // those on the heap: the last one of an append and the new ones, or all of
  // a store that was not this file's) not committed while it was filled
  // (written), and each new or changed index.
  bool putChunks(const Store::Impl& state, uint32_t classCount, bool skipWritten) {
    bool good = true;
    for (uint32_t t = 0; good && t < classCount; ++t) {
      const ClassLayout* cls = state.classes[t].get();
      for (size_t c = 0; good && c < cls->chunks.size(); ++c) {
        if (attached && (c >= cls->heapChunks.size() || cls->heapChunks[c].empty())) continue;
        if (skipWritten && c < cls->written.size() && cls->written[c] != 0) continue;
        good = putChunk(write, chunks, chunkKey(cls->typeNumber, c), cls->chunks[c].block);
      }
    }
    return good;
  }

  // Whether chunks of classes past classCount were taken: save would leave
  // them in the file, over what the file held for those classes.
  bool takenBeyond(const Store::Impl& state, uint32_t classCount) const {
    for (size_t t = classCount; t < state.classes.size(); ++t)
      for (uint8_t written : state.classes[t]->written)
        if (written != 0) return true;
    return false;
  }
  bool putIndexes(Store::Impl& state, uint32_t classCount) {
    bool good = true;
    for (const IndexSet::Saved& index : state.indexes.save(attached)) {
      if (index.typeNumber > classCount) continue;
      std::string key = chunkKey(index.typeNumber, 0).substr(0, 4) + index.path;
      good = good && put(indexes, key, index.bytes.data(), index.bytes.size());
    }
    return good;
  }

  // Ends a write that will not commit: the file keeps what it published.
  // A store that reads chunks of the stage where the file holds them keeps
  // the stage, and the writer lock, until the database closes: the stage's
  // pages must not be reused while the store may read them.
  void abandonWrite() {
    stopTaking();
    forgetWritten();
    if (write != nullptr) mdb_txn_abort(write);
    write = nullptr;
    writing = false;
    if (releasedAny) return;
    if (staged) removeOwnStage();
    unlockForWriting();
  }
};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::string& path, DatabaseMode mode,
                                         std::string& message) {
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->mode = mode;
  struct stat info {};
  bool exists = ::stat(path.c_str(), &info) == 0;
  if (!exists && mode != DatabaseMode::create) {
    impl->fail(message, "no such database");
    return nullptr;
  }
  // A writer waits here for the one before it; the file it then finds may
  // be the one that writer created.
  if (mode != DatabaseMode::readOnly) {
    if (!impl->lockForWriting(message)) return nullptr;
    exists = ::stat(path.c_str(), &info) == 0;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    impl->fail(message, "not a database file");
    return nullptr;
  }
  // An existing file that is not an LMDB file must not be touched: LMDB
  // would take a file of zero bytes as a new database.
  if (exists && info.st_size == 0) {
    impl->fail(message, "not a zqr database (an empty file)");
    return nullptr;
  }
  std::string why;
  if (exists && !checkLmdbHeader(path, why)) {
    impl->fail(message, "the database file is damaged (" + why + ")");
    return nullptr;
  }
  bool readOnly = mode == DatabaseMode::readOnly;
  int rc = mdb_env_create(&impl->env);
  if (rc == 0) rc = mdb_env_set_maxdbs(impl->env, 4);
  if (rc == 0)
    rc = mdb_env_set_mapsize(impl->env,
                             mapBytesFor(exists ? static_cast<uint64_t>(info.st_size) : 0));
  if (rc == 0)
    rc = mdb_env_open(impl->env, path.c_str(),
                      MDB_NOSUBDIR | MDB_NOTLS | (readOnly ? MDB_RDONLY : 0), 0644);
  if (rc == MDB_INVALID || rc == MDB_VERSION_MISMATCH) {
    impl->fail(message, "not a zqr database (not an LMDB file)");
    return nullptr;
  }
  if (rc != 0) {
    impl->fail(message, "cannot open: " + lmdbText(rc));
    return nullptr;
  }
  // A writer first takes LMDB's writer lock and lets it go: a writer that
  // died after its commit reached the file but before it announced it there
  // left the lock to be recovered, and recovering it makes LMDB take that
  // commit, which the snapshot below must see.
  if (!readOnly) {
    MDB_txn* recover = nullptr;
    rc = mdb_txn_begin(impl->env, nullptr, 0, &recover);
    if (rc == 0) mdb_txn_abort(recover);
  }
  if (rc == 0) rc = mdb_txn_begin(impl->env, nullptr, MDB_RDONLY, &impl->txn);
  if (rc != 0) {
    impl->fail(message, "cannot begin a transaction: " + lmdbText(rc));
    return nullptr;
  }
  // LMDB follows the file's page numbers through its map unchecked: the
  // pages of the state this snapshot reads are checked first.
  if (exists && !impl->checkPages(mdb_txn_id(impl->txn), message)) return nullptr;
  impl->writing = !readOnly;
  MDB_stat environment{};
  if (mdb_env_stat(impl->env, &environment) == 0) impl->pageBytes = environment.ms_psize;
  if (!impl->openTrees(message, mode != DatabaseMode::readOnly)) return nullptr;
  if (!readOnly && !impl->keepTreeHandles(exists, message)) return nullptr;
  return std::unique_ptr<Database>(new Database(std::move(impl)));
}

bool Database::isEmpty() const { return impl_->empty; }
uint32_t Database::format() const { return impl_->fileFormat; }
const std::string& Database::blob() const { return impl_->blob; }
const std::string& Database::path() const { return impl_->path; }

uint64_t Database::fileBytes() const {
  struct stat info {};
  return ::stat(impl_->path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

bool Database::attach(std::string& message) {
  Impl& db = *impl_;
  if (db.txn == nullptr) return db.fail(message, "the database is closed");
  if (db.empty) return true;
  Store& store = Store::instance();
  if (!storeState().classes.empty()) return db.fail(message, "the store has classes already");
  // Half a database in the store would refuse the next attach: whatever
  // ends this one early, an allocation that throws included, empties it.
  struct EmptiedUnlessAttached {
    Store& store;
    bool attached = false;
    ~EmptiedUnlessAttached() {
      if (!attached) store.reset();
    }
  } guard{store};
  guard.attached = attachTo(message);
  return guard.attached;
}

bool Database::attachTo(std::string& message) {
  Impl& db = *impl_;
  Store& store = Store::instance();
  Store::Impl& state = storeState();
  MDB_val schema;
  std::vector<StoredClass> classes;
  if (!db.get(db.meta, "schema", schema) || !readSchema(schema, db.fileFormat, classes))
    return db.fail(message, "the database file is damaged (the schema cannot be read)");
  for (size_t i = 0; i < classes.size(); ++i)
    if (store.defineClass(classes[i].name, classes[i].attributes, classes[i].base) != i + 1) {
      store.reset();
      return db.fail(message, "the database file is damaged (class " + classes[i].name +
                                  " cannot be defined)");
    }

  // The chunks, in key order: by class, then by chunk number.
  std::string why;  // set when a chunk is refused for more than its fit
  const auto take = [&](const MDB_val& key, const MDB_val& value) {
    if (key.mv_size != 12) return false;
    const auto* k = static_cast<const uint8_t*>(key.mv_data);
    ClassLayout* cls = state.layout(readBigEndian32(k));
    uint64_t number = readBigEndian64(k + 4);
    if (cls == nullptr || number != cls->chunks.size() ||
        (!cls->chunks.empty() && cls->chunks.back().rowCount != cls->chunkRows()))
      return false;
    const auto* block = static_cast<const uint8_t*>(value.mv_data);
    ChunkView view;
    if (!ChunkView::over(block, value.mv_size, static_cast<uint32_t>(cls->columns.size()),
                         cls->rowWidth, view) ||
        view.capacity > cls->chunkRows() ||
        !view.summaryHolds(static_cast<uint32_t>(cls->columns.size())) ||
        !textsInside(view, cls->columns))
      return false;
    // A writer checks each chunk against its checksum: a chunk it changes
    // goes back under a new, matching checksum, which would seal damage in
    // it.  The check reads the file once and writes nothing.
    if (db.writing && checkChunk(block, value.mv_size) == ChunkSum::damaged) {
      why = "the database file is damaged (chunk " + std::to_string(number) + " of class " +
            cls->name + " holds values that do not match their checksum)";
      return false;
    }
    // A block is used in place where it may be (a full chunk always is), and
    // copied once otherwise.  A writer copies a chunk again only when it
    // changes it (writableChunk), so an append reads and writes only the
    // chunks it changes.
    if (!db.inPlace(value)) {
      HeapChunk chunk;
      if (!chunk.adopt(block, value.mv_size)) {
        why = "not enough memory to read the database";
        return false;
      }
      view = chunk.view();
      cls->copiedChunks.push_back(std::move(chunk));
    }
    cls->chunks.push_back(view);
    cls->objectCount += view.rowCount;
    cls->liveCount += liveRows(view);
    return true;
  };
  bool missing = false;
  if (!db.forEachPublishedChunk(take, missing)) {
    store.reset();
    return db.fail(message, why.empty()
                                ? "the database file is damaged (a chunk does not fit its class)"
                                : why);
  }
  MDB_val key, value;
  bool good = true;

  Cursor indexCursor;
  MDB_cursor*& indexes = indexCursor.cursor;
  if (mdb_cursor_open(db.txn, db.indexes, &indexes) != 0)
    return db.fail(message, "cannot read the indexes");
  for (int rc = mdb_cursor_get(indexes, &key, &value, MDB_FIRST); rc == 0 && good;
       rc = mdb_cursor_get(indexes, &key, &value, MDB_NEXT)) {
    const auto* k = static_cast<const uint8_t*>(key.mv_data);
    good = key.mv_size > 4;
    if (!good) break;
    uint32_t typeNumber = readBigEndian32(k);
    std::string path(reinterpret_cast<const char*>(k) + 4, key.mv_size - 4);
    ClassLayout* cls = state.layout(typeNumber);
    const auto* bytes = static_cast<const uint8_t*>(value.mv_data);
    if (!db.inPlace(value)) {
      db.copiedValues.emplace_back(new (std::nothrow) uint64_t[value.mv_size / 8 + 1]);
      if (db.copiedValues.back() == nullptr)
        return db.fail(message, "not enough memory to read the database");
      std::memcpy(db.copiedValues.back().get(), bytes, value.mv_size);
      bytes = reinterpret_cast<const uint8_t*>(db.copiedValues.back().get());
    }
    good = cls != nullptr && state.indexes.load(typeNumber, path, bytes, value.mv_size);
    if (good) cls->indexed = true;
  }
  if (!good) {
    store.reset();
    return db.fail(message, "the database file is damaged (an index does not fit its class)");
  }
  // Every chunk a writer's store may change, none of them copied yet.
  if (db.writing)
    for (uint32_t t = 1; t <= classes.size(); ++t)
      if (ClassLayout* cls = state.layout(t)) cls->heapChunks.resize(cls->chunks.size());
  db.attached = true;
  for (const auto& cls : state.classes) db.attachedClasses.push_back(cls.get());
  return true;
}

bool Database::writeAsCompleted(uint32_t classCount) {
  Impl& db = *impl_;
  Store::Impl& state = storeState();
  if (!db.writing || db.txn == nullptr || (state.chunkSink != nullptr && state.chunkSink != &db))
    return false;
  // Staged chunks are told from published ones by the counts a format 3
  // schema holds: a file of an older format, or one whose store is not the
  // file's (the save replaces what it holds), gets every chunk at save.
  if (!db.empty && (!db.attached || db.fileFormat < countedChunksFormat)) return false;
  if (!db.taking) {
    // The stage commits leave their meta page unsynced.  The flag is the
    // environment's, so it is set before the stager's thread exists and not
    // again while that thread may be committing (a second call changes
    // nothing but the classes taken).
    mdb_env_set_flags(db.env, MDB_NOMETASYNC, 1);
    if (!db.stager.start(
            [&db](StagedChunk* batch, size_t count) { return db.stage(batch, count); })) {
      mdb_env_set_flags(db.env, MDB_NOMETASYNC, 0);
      return false;
    }
  }
  db.taking = true;
  db.takenClasses = classCount == 0 ? std::numeric_limits<uint32_t>::max() : classCount;
  // An attached store's chunks are taken only for classes of the file.
  if (db.attached)
    db.takenClasses = std::min(db.takenClasses, static_cast<uint32_t>(db.attachedClasses.size()));
  db.fillingThread = std::this_thread::get_id();
  state.chunkSink = &db;
  return true;
}

bool Database::verify(std::string& message, ChunkCheck& check) const {
  Impl& db = *impl_;
  check = ChunkCheck{};
  if (db.txn == nullptr) return db.fail(message, "the database is closed");
  if (db.empty) return true;
  std::string damaged;
  const auto checkOne = [&](const MDB_val& key, const MDB_val& value) {
    ++check.chunks;
    switch (checkChunk(static_cast<const uint8_t*>(value.mv_data), value.mv_size)) {
      case ChunkSum::intact:
        return true;
      case ChunkSum::absent:
        ++check.withoutChecksum;
        return true;
      case ChunkSum::damaged:
        break;
    }
    const auto* k = static_cast<const uint8_t*>(key.mv_data);
    damaged = key.mv_size == 12 ? "chunk " + std::to_string(readBigEndian64(k + 4)) +
                                      " of the class of type " + std::to_string(readBigEndian32(k))
                                : "a chunk";
    return false;
  };
  bool missing = false;
  if (db.forEachPublishedChunk(checkOne, missing)) return true;
  if (missing) return db.fail(message, "the database file is damaged (a chunk is missing)");
  return db.fail(message, "the database file is damaged (" + damaged +
                              " holds values that do not match their checksum)");
}

bool Database::save(const std::string& blob, std::string& message, uint32_t classCount) {
  Impl& db = *impl_;
  if (!db.writing || db.txn == nullptr) return db.fail(message, "not open for writing");
  Store::Impl& state = storeState();
  if (classCount == 0 || classCount > state.classes.size())
    classCount = static_cast<uint32_t>(state.classes.size());
  // The stager commits its batch in hand; what still waits goes into the
  // last transaction with the rest.
  db.stopTaking();
  // A store that is not this file's replaces what the file held; an attached
  // one writes only what changed, on top of the rest.  Chunks committed while
  // the store was filled stay unless they no longer stand for it: then
  // everything is written again over emptied trees.
  const bool wasAttached = db.attached;
  db.attached = db.storeIsAttached(state);
  if (db.tookAny && db.takenBeyond(state, classCount)) {
    // A caller's mistake (writeAsCompleted for more classes than it saves);
    // the file stays as it was.
    db.abandonWrite();
    return db.fail(message,
                   "cannot write the database: chunks of classes it does not save were "
                   "written");
  }
  if (db.takenStand)
    for (size_t i = db.stager.committed(); i < db.stager.handed().size(); ++i)
      db.stager.handed()[i].cls->written[db.stager.handed()[i].chunk] = 0;
  const bool keepTaken = db.tookAny && db.takenStand && db.attached == wasAttached;
  if (db.tookAny && !keepTaken) db.attached = false;
  // The last transaction is synced in full: it publishes the load.  It
  // says why it failed itself, should a stage have failed before it.
  mdb_env_set_flags(db.env, MDB_NOMETASYNC, 0);
  db.writeFailure = 0;
  bool good = db.succeeded(mdb_txn_begin(db.env, nullptr, 0, &db.write)) &&
              db.openWriteTrees(db.write, db.meta, db.chunks, db.indexes);
  // What a load that did not finish left goes first (the stager removed it
  // already if it committed anything), unless the trees are emptied anyway.
  const bool replaces = !db.attached && !(keepTaken && db.empty && db.staleStageGone);
  if (replaces)
    good = good && db.succeeded(mdb_drop(db.write, db.chunks, 0)) &&
           db.succeeded(mdb_drop(db.write, db.indexes, 0));
  else if (!db.staleStageGone)
    good = good && db.removeStage(db.write, db.chunks, db.indexes);
  const uint32_t format = kDatabaseFormat;
  std::string schema = schemaBytes(state, classCount);
  good = good && db.put(db.meta, "kind", databaseKind, std::strlen(databaseKind)) &&
         db.put(db.meta, "format", &format, sizeof format) &&
         db.put(db.meta, "schema", schema.data(), schema.size()) &&
         db.put(db.meta, "blob", blob.data(), blob.size()) &&
         db.putChunks(state, classCount, keepTaken) && db.putIndexes(state, classCount);
  if (!good) {
    const int failure = db.writeFailure;
    db.abandonWrite();
    return db.failWrite(message, failure);
  }
  // Copied before the commit: once committed, nothing may fail.
  std::string saved = blob;
  int rc = mdb_txn_commit(db.write);
  db.write = nullptr;
  if (rc != 0) {
    db.abandonWrite();
    return db.failWrite(message, rc);
  }
  db.forgetWritten();
  db.writing = false;
  db.staged = false;
  db.empty = false;
  db.fileFormat = kDatabaseFormat;
  db.blob.swap(saved);
  // The store keeps using the unchanged chunks where the file holds them: a
  // snapshot of this commit, taken before the snapshot they were read from
  // ends and before another writer may start, keeps a later writer from
  // reusing their pages.
  MDB_txn* before = std::exchange(db.txn, nullptr);
  if ((db.attached || db.releasedAny) && mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &db.txn) != 0)
    db.txn = nullptr;
  mdb_txn_abort(before);
  db.unlockForWriting();
  return true;
}

}  // namespace zk

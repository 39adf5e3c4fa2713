// The store in an LMDB file.
//
// Named trees of the file:
//   meta     "kind" -> "zqr database", "format" -> uint32, "schema" -> the
//            classes, "blob" -> the application's bytes
//   chunks   (type number, chunk number) big-endian -> the chunk block as the
//            store holds it (chunk.h), so that a reader uses it in place
//   indexes  (type number big-endian, path) -> the saved index (indexset.cpp)
#include "zkernel/database.h"

#include <lmdb.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "chunkcopier.h"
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
};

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
  }
  return std::move(out.bytes());
}

bool readSchema(const MDB_val& value, std::vector<StoredClass>& classes) {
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
    const bool guarded = endsWithNul(view, used, width);
    auto isNul = [&](uint64_t i) {
      for (uint64_t b = 0; b < width; ++b)
        if (view.texts[i + b] != 0) return false;
      return true;
    };
    for (uint32_t row = 0; row < view.rowCount; ++row) {
      if (!view.present(c, row)) continue;
      uint32_t offset = 0;
      std::memcpy(&offset, view.cell(column.prefix, column.width, row), sizeof offset);
      if (offset % width != 0 || offset + width > used) return false;
      if (guarded) continue;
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

// The objects of a chunk that are not tombstones.
uint64_t liveRows(const ChunkView& view) {
  return view.rowCount - countSetBits(view.tombstones, view.rowCount);
}

}  // namespace

struct Database::Impl : ChunkSink {
  std::string path;
  DatabaseMode mode = DatabaseMode::readOnly;
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;  // the snapshot read, or the one write
  MDB_dbi meta = 0, chunks = 0, indexes = 0;
  bool empty = true;
  uint32_t fileFormat = kDatabaseFormat;  // as the file says; a save makes it this kernel's
  bool writing = false;                   // holds the write transaction
  bool attached = false;                  // the store's classes are this file's
  std::vector<const ClassLayout*> attachedClasses;  // to tell them after a reset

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

  // Chunks written as the store completes them (writeAsCompleted): the
  // classes taken from (1 to takenClasses), the thread that fills the store
  // and holds the transaction, and whether what was taken still stands for
  // the store (a reset or a class emptied drops chunks taken).
  bool taking = false;
  uint32_t takenClasses = 0;
  std::thread::id fillingThread;
  bool tookAny = false;
  bool takenStand = true;
  bool treesEmptied = false;  // for a store not attached from the file
  ChunkCopier copier;

  ~Impl() override {
    // The copier may be writing into the transaction's pages.
    stopTaking();
    if (txn != nullptr) mdb_txn_abort(txn);
    if (env != nullptr) mdb_env_close(env);
  }

  void stopTaking() {
    copier.wait();
    if (!taking) return;
    taking = false;
    Store::Impl& state = storeState();
    if (state.chunkSink == this) state.chunkSink = nullptr;
    for (const auto& cls : state.classes) std::vector<uint8_t>().swap(cls->written);
  }

  bool completed(ClassLayout& cls, size_t chunk) override {
    if (!taking || txn == nullptr || cls.typeNumber > takenClasses ||
        std::this_thread::get_id() != fillingThread || chunk >= cls.heapChunks.size() ||
        cls.heapChunks[chunk].empty())
      return false;
    // LMDB wants reserved room filled before the transaction's next update,
    // so nothing goes in while a copy is in hand.  The loader does not wait
    // for it: on a busy machine the copier may not run for milliseconds, and
    // a chunk left here is written at save, as without the copier.
    // Either way the chunk is this writer's to copy, fitted, now or at save:
    // the store need not shrink it.
    if (copier.busy()) return true;
    // A store that is not this file's replaces what the file held, as save
    // would: the trees are emptied before the first chunk goes in.
    if (!attached && !treesEmptied) {
      treesEmptied = succeeded(mdb_drop(txn, chunks, 0)) && succeeded(mdb_drop(txn, indexes, 0));
      if (!treesEmptied) return true;
    }
    if (cls.written.size() <= chunk) cls.written.resize(chunk + 1);
    const uint8_t* block = cls.heapChunks[chunk].bytes();
    std::string key = chunkKey(cls.typeNumber, chunk);
    MDB_val k = valueOf(key.data(), key.size());
    MDB_val v{HeapChunk::fittedBytes(block), nullptr};
    // A failed put leaves the transaction failed: save reports why.
    if (!succeeded(mdb_put(txn, chunks, &k, &v, MDB_RESERVE))) return true;
    copier.copy(block, static_cast<uint8_t*>(v.mv_data));
    cls.written[chunk] = 1;
    tookAny = true;
    return true;
  }

  void changing(ClassLayout& cls, size_t chunk) override {
    copier.wait();
    cls.written[chunk] = 0;
  }

  void dropping() override {
    copier.wait();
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

  bool get(MDB_dbi dbi, const std::string& key, MDB_val& value) {
    MDB_val k = valueOf(key.data(), key.size());
    return mdb_get(txn, dbi, &k, &value) == 0;
  }

  // A file is made a database only when it holds nothing yet: an LMDB file
  // of another program is refused, not written into.
  bool openTrees(std::string& message, bool create) {
    int rc = mdb_dbi_open(txn, "meta", 0, &meta);
    if (rc == MDB_NOTFOUND && create) {
      MDB_stat main{};
      MDB_dbi root = 0;
      if (mdb_dbi_open(txn, nullptr, 0, &root) != 0 || mdb_stat(txn, root, &main) != 0 ||
          main.ms_entries != 0)
        return fail(message, "not a zqr database (an LMDB file of another kind)");
      rc = mdb_dbi_open(txn, "meta", MDB_CREATE, &meta);
    }
    if (rc == MDB_NOTFOUND)
      return fail(message, "not a zqr database (an LMDB file of another kind)");
    if (rc != 0) return fail(message, "cannot read the database: " + lmdbText(rc));
    MDB_val kind;
    if (!get(meta, "kind", kind)) {
      if (!create) return fail(message, "not a zqr database (an LMDB file of another kind)");
      return makeTrees(message);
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
    if (get(meta, "blob", stored))
      blob.assign(static_cast<const char*>(stored.mv_data), stored.mv_size);
    return true;
  }

  // A new file's trees and marks, written by the first save.
  bool makeTrees(std::string& message) {
    if (mdb_dbi_open(txn, "chunks", MDB_CREATE, &chunks) != 0 ||
        mdb_dbi_open(txn, "indexes", MDB_CREATE, &indexes) != 0)
      return fail(message, "cannot create the database's trees");
    empty = true;
    return true;
  }

  bool put(MDB_dbi dbi, const std::string& key, const void* bytes, size_t size) {
    MDB_val k = valueOf(key.data(), key.size());
    MDB_val v = valueOf(bytes, size);
    return succeeded(mdb_put(txn, dbi, &k, &v, 0));
  }

  // A chunk goes into the file with its text area cut to its used part
  // and its checksum, computed over the bytes as they lie in the file's page.
  bool putChunk(const std::string& key, const uint8_t* block) {
    MDB_val k = valueOf(key.data(), key.size());
    MDB_val v{HeapChunk::fittedBytes(block), nullptr};
    if (!succeeded(mdb_put(txn, chunks, &k, &v, MDB_RESERVE))) return false;
    HeapChunk::copyFitted(block, static_cast<uint8_t*>(v.mv_data));
    sealChunk(static_cast<uint8_t*>(v.mv_data), v.mv_size);
    return true;
  }

  int writeFailure = 0;  // LMDB's answer to the write that failed
  bool succeeded(int rc) {
    if (rc != 0 && writeFailure == 0) writeFailure = rc;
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

  // The writer's chunks and indexes: each changed chunk (the store holds
  // those on the heap: the last one of an append and the new ones, or all of
  // a store that was not this file's) not written while it was filled
  // (written), and each new or changed index.
  bool putChunks(const Store::Impl& state, uint32_t classCount, bool skipWritten) {
    bool good = true;
    for (uint32_t t = 0; good && t < classCount; ++t) {
      const ClassLayout* cls = state.classes[t].get();
      for (size_t c = 0; good && c < cls->chunks.size(); ++c) {
        if (attached && (c >= cls->heapChunks.size() || cls->heapChunks[c].empty())) continue;
        if (skipWritten && c < cls->written.size() && cls->written[c] != 0) continue;
        good = putChunk(chunkKey(cls->typeNumber, c), cls->chunks[c].block);
      }
    }
    return good;
  }

  // Whether chunks of classes past classCount were taken: save would leave
  // them in the transaction, over what the file held for those classes.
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
  // A writer takes the file's one write transaction now and keeps it until
  // it saves, so that a second writer waits here.
  rc = mdb_txn_begin(impl->env, nullptr, readOnly ? MDB_RDONLY : 0, &impl->txn);
  if (rc != 0) {
    impl->fail(message, "cannot begin a transaction: " + lmdbText(rc));
    return nullptr;
  }
  // LMDB follows the file's page numbers through its map unchecked: the
  // pages of the state this transaction reads are checked first.  A writer
  // transaction's id is one past the state it starts from.
  if (exists &&
      !impl->checkPages(readOnly ? mdb_txn_id(impl->txn) : mdb_txn_id(impl->txn) - 1, message))
    return nullptr;
  impl->writing = !readOnly;
  MDB_stat environment{};
  if (mdb_env_stat(impl->env, &environment) == 0) impl->pageBytes = environment.ms_psize;
  if (!impl->openTrees(message, mode != DatabaseMode::readOnly)) return nullptr;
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
  if (!db.get(db.meta, "schema", schema) || !readSchema(schema, classes))
    return db.fail(message, "the database file is damaged (the schema cannot be read)");
  for (size_t i = 0; i < classes.size(); ++i)
    if (store.defineClass(classes[i].name, classes[i].attributes, classes[i].base) != i + 1) {
      store.reset();
      return db.fail(message, "the database file is damaged (class " + classes[i].name +
                                  " cannot be defined)");
    }

  // The chunks, in key order: by class, then by chunk number.
  Cursor chunkCursor;
  MDB_cursor*& cursor = chunkCursor.cursor;
  if (mdb_cursor_open(db.txn, db.chunks, &cursor) != 0)
    return db.fail(message, "cannot read the chunks");
  MDB_val key, value;
  bool good = true;
  for (int rc = mdb_cursor_get(cursor, &key, &value, MDB_FIRST); rc == 0 && good;
       rc = mdb_cursor_get(cursor, &key, &value, MDB_NEXT)) {
    good = key.mv_size == 12;
    if (!good) break;
    const auto* k = static_cast<const uint8_t*>(key.mv_data);
    ClassLayout* cls = state.layout(readBigEndian32(k));
    uint64_t number = readBigEndian64(k + 4);
    good = cls != nullptr && number == cls->chunks.size() &&
           (cls->chunks.empty() || cls->chunks.back().rowCount == cls->chunkRows());
    if (!good) break;
    const auto* block = static_cast<const uint8_t*>(value.mv_data);
    ChunkView view;
    good = ChunkView::over(block, value.mv_size, static_cast<uint32_t>(cls->columns.size()),
                           cls->rowWidth, view) &&
           view.capacity <= cls->chunkRows() && textsInside(view, cls->columns) &&
           view.summaryHolds(static_cast<uint32_t>(cls->columns.size()));
    if (!good) break;
    // A writer checks each chunk against its checksum: a chunk it changes
    // goes back under a new, matching checksum, which would seal damage in
    // it.  The check reads the file once and writes nothing.
    if (db.writing && checkChunk(block, value.mv_size) == ChunkSum::damaged)
      return db.fail(message, "the database file is damaged (chunk " + std::to_string(number) +
                                  " of class " + cls->name +
                                  " holds values that do not match their checksum)");
    // A block is used in place where it may be (a full chunk always is), and
    // copied once otherwise.  A writer copies a chunk again only when it
    // changes it (writableChunk), so an append reads and writes only the
    // chunks it changes.
    if (!db.inPlace(value)) {
      HeapChunk chunk;
      if (!chunk.adopt(block, value.mv_size))
        return db.fail(message, "not enough memory to read the database");
      view = chunk.view();
      cls->copiedChunks.push_back(std::move(chunk));
    }
    cls->chunks.push_back(view);
    cls->objectCount += view.rowCount;
    cls->liveCount += liveRows(view);
  }
  if (!good) {
    store.reset();
    return db.fail(message, "the database file is damaged (a chunk does not fit its class)");
  }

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
  if (!db.writing || db.txn == nullptr || (state.chunkSink != nullptr && state.chunkSink != &db) ||
      !db.copier.start())
    return false;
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
  Cursor cursor;
  if (mdb_cursor_open(db.txn, db.chunks, &cursor.cursor) != 0)
    return db.fail(message, "cannot read the chunks");
  MDB_val key, value;
  for (int rc = mdb_cursor_get(cursor.cursor, &key, &value, MDB_FIRST); rc == 0;
       rc = mdb_cursor_get(cursor.cursor, &key, &value, MDB_NEXT)) {
    ++check.chunks;
    switch (checkChunk(static_cast<const uint8_t*>(value.mv_data), value.mv_size)) {
      case ChunkSum::intact:
        break;
      case ChunkSum::absent:
        ++check.withoutChecksum;
        break;
      case ChunkSum::damaged: {
        const auto* k = static_cast<const uint8_t*>(key.mv_data);
        const std::string where =
            key.mv_size == 12 ? "chunk " + std::to_string(readBigEndian64(k + 4)) +
                                    " of the class of type " + std::to_string(readBigEndian32(k))
                              : "a chunk";
        return db.fail(message, "the database file is damaged (" + where +
                                    " holds values that do not match their checksum)");
      }
    }
  }
  return true;
}

bool Database::save(const std::string& blob, std::string& message, uint32_t classCount) {
  Impl& db = *impl_;
  if (!db.writing || db.txn == nullptr) return db.fail(message, "not open for writing");
  Store::Impl& state = storeState();
  if (classCount == 0 || classCount > state.classes.size())
    classCount = static_cast<uint32_t>(state.classes.size());
  // Nothing may call into the transaction while a chunk is being copied.
  db.copier.wait();
  // A store that is not this file's replaces what the file held; an attached
  // one writes only what changed, on top of the rest.  Chunks written while
  // the store was filled stay unless they no longer stand for it: then
  // everything is written again over emptied trees.
  const bool wasAttached = db.attached;
  db.attached = db.storeIsAttached(state);
  if (db.tookAny && db.takenBeyond(state, classCount)) {
    // A caller's mistake (writeAsCompleted for more classes than it saves);
    // the file stays as it was.
    db.stopTaking();
    mdb_txn_abort(db.txn);
    db.txn = nullptr;
    db.writing = false;
    return db.fail(message,
                   "cannot write the database: chunks of classes it does not save were "
                   "written");
  }
  const bool keepTaken = db.tookAny && db.takenStand && db.attached == wasAttached;
  if (db.tookAny && !keepTaken) db.attached = false;
  bool good = db.attached || (keepTaken && db.treesEmptied) ||
              (db.succeeded(mdb_drop(db.txn, db.chunks, 0)) &&
               db.succeeded(mdb_drop(db.txn, db.indexes, 0)));
  const uint32_t format = kDatabaseFormat;
  std::string schema = schemaBytes(state, classCount);
  good = good && db.put(db.meta, "kind", databaseKind, std::strlen(databaseKind)) &&
         db.put(db.meta, "format", &format, sizeof format) &&
         db.put(db.meta, "schema", schema.data(), schema.size()) &&
         db.put(db.meta, "blob", blob.data(), blob.size()) &&
         db.putChunks(state, classCount, keepTaken) && db.putIndexes(state, classCount);
  db.stopTaking();
  db.writing = false;
  if (!good) {
    mdb_txn_abort(db.txn);
    db.txn = nullptr;
    return db.failWrite(message, db.writeFailure);
  }
  // Copied before the commit: once committed, nothing may fail.
  std::string saved = blob;
  int rc = mdb_txn_commit(db.txn);
  db.txn = nullptr;
  if (rc != 0) return db.failWrite(message, rc);
  db.empty = false;
  db.fileFormat = kDatabaseFormat;
  db.blob.swap(saved);
  // The store keeps using the unchanged chunks where the file holds them: a
  // snapshot read from now on keeps a later writer from reusing their pages.
  if (db.attached && mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &db.txn) != 0) db.txn = nullptr;
  return true;
}

}  // namespace zk

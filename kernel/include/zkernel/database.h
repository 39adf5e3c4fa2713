// The store in a database file (LMDB: memory-mapped B+trees, one writer and
// any number of readers across processes, crash-safe by design).
//
// A database holds the schema (classes with their attributes, bases and
// references), every class's chunks as they lie in memory, the ordered
// indexes, an opaque blob of its application's own (the zqr tool keeps its
// name mapping and declared types there) and a format version.
//
// Opened for reading, it is one snapshot: the store's chunks are the mapped
// file's bytes, read without a copy, and another process's write does not
// change what this one sees.  Opened for writing, it holds the file's
// writer lock from open to save (a second writer waits at open), and save
// publishes everything at once: a process that dies before leaves the file
// as it was.  A writer reads the chunks in place as a reader does and
// copies one only when it changes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zkernel/export.h"

namespace zk {

enum class DatabaseMode {
  readOnly,   // an existing database, one snapshot
  readWrite,  // an existing database
  create,     // an existing database, or a new one where there is no file
};

class ZK_EXPORT Database {
 public:
  // Null, with why in message, when the path holds no database of this
  // format: missing, not an LMDB file, truncated, damaged, of another kind,
  // or of a newer format version.  Nothing is written then.
  static std::unique_ptr<Database> open(const std::string& path, DatabaseMode mode,
                                        std::string& message);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Defines the database's classes in the store, which must have none yet,
  // and gives them their objects and indexes.  Read-only, the chunks are the
  // mapped file's bytes; otherwise copies the store may change.  The
  // database must outlive every use of those objects.
  bool attach(std::string& message);
  // Writes the store's classes (type numbers 1 to classCount, all when 0),
  // their objects and indexes and the blob, and commits them, synced, in
  // one transaction; the database is then closed for writing.  After attach it writes only what
  // changed: the chunks the store changed or added (an append's last chunk and its new ones) and
  // the indexes made or changed; otherwise it replaces what the file held.  False (the file
  // unchanged) when the write fails.
  bool save(const std::string& blob, std::string& message, uint32_t classCount = 0);
  // Opened for writing: from now on each new chunk of classes 1 to
  // classCount (all when 0) goes into the file as soon as the store
  // completes it (a full chunk, which will not grow), committed on a thread
  // of the database's own while the caller goes on filling the store,
  // rather than all at save.  Those commits are a stage no reader reads:
  // only save publishes them.  A chunk changed after that is written again
  // at save.  The store must be filled on this thread (or its objects made
  // here first, Store::appendObjects, for Appenders on other threads to
  // write: each chunk one of them wrote whole goes in as it leaves it), and
  // save given the same classCount.  False, and every chunk left to save, when the
  // database is not open for writing, its thread cannot be started, or the
  // file is of an older format or not attached (save replaces it then).
  bool writeAsCompleted(uint32_t classCount = 0);

  // Reads every chunk in the file and compares it with the checksum it was
  // written with.  False, naming the chunk in message, when one differs: a
  // byte changed on the disk.  Chunks written before chunks carried
  // checksums are counted, not checked.  A read-only attach does not do
  // this (it would read every page of the file before the first answer);
  // attaching for writing checks every chunk too, so that a load never
  // seals damage under a new checksum.
  struct ChunkCheck {
    uint64_t chunks = 0;
    uint64_t withoutChecksum = 0;
  };
  bool verify(std::string& message, ChunkCheck& check) const;

  bool isEmpty() const;     // no classes saved yet (a new file)
  uint32_t format() const;  // the file's format version (kDatabaseFormat for a new file)
  const std::string& blob() const;
  uint64_t fileBytes() const;
  const std::string& path() const;

  struct Impl;

 private:
  explicit Database(std::unique_ptr<Impl> impl);
  bool attachTo(std::string& message);
  std::unique_ptr<Impl> impl_;
};

// The format version this kernel writes, and the oldest it still reads.
// Format 2 chunks carry a summary of their bits (counts of removed rows and
// of each column's values); a file of format 1 is read, and written to, with
// its old chunks as they are.  Format 3 schemas hold each class's chunk
// count, past which keys are a load's unpublished stage, which an older
// reader would take for chunks.  A save marks a file of any older format 3.
inline constexpr uint32_t kDatabaseFormat = 3;
inline constexpr uint32_t kOldestDatabaseFormat = 1;

}  // namespace zk

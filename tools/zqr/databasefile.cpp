/*
 * Turns a Dataset's description into the blob saved with a database, and back. The blob holds the
 * class number, paths, schema and renames but no records; those are taken from the store when the
 * Dataset is rebuilt. databaseBlob and datasetOfDatabase must therefore agree on the order of
 * fields, and the database must be attached before its description is read.
 */
#include "databasefile.h"

#include <cstring>

#include "options.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

// Compared for equality on reading, so raising it makes existing blobs unreadable to this code. A
// change to the field order or encoding needs a new number.
constexpr uint32_t blobVersion = 1;
constexpr const char* blobMark = "zqr tool data";

class BlobWriter {
 public:
  // Writes the four bytes as they lie in memory, matching the memcpy in BlobReader.
  void number(uint32_t value) { out_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  // The length goes first, so text may hold any byte: "age" takes 7 bytes, four for the 3 and
  // three for the letters.
  void text(const std::string& value) {
    number(static_cast<uint32_t>(value.size()));
    out_ += value;
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Consumes a blob from the front through a view, so the string must outlive the reader. A read
// that would pass the end returns false.
class BlobReader {
 public:
  explicit BlobReader(const std::string& blob) : rest_(blob) {}
  bool number(uint32_t& value) {
    if (rest_.size() < sizeof value) return false;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return true;
  }
  bool text(std::string& value) {
    uint32_t size = 0;
    // The size is checked against what is left before anything is copied, so a damaged length
    // cannot read past the blob.
    if (!number(size) || size > rest_.size()) return false;
    value.assign(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return true;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace

std::string databaseBlob(const Dataset& data) {
  BlobWriter out;
  out.text(blobMark);
  out.number(blobVersion);
  out.number(data.typeNumber);
  out.number(static_cast<uint32_t>(data.paths.size()));
  for (const std::string& path : data.paths) out.text(path);
  out.number(static_cast<uint32_t>(data.schema.size()));
  for (const SchemaEntry& entry : data.schema) {
    out.text(entry.path);
    // Types are stored by name, not enum value, so reordering ColumnType does no harm, but each
    // name must stay readable by parseColumnType.
    out.text(std::string(columnTypeName(entry.type)));
  }
  out.number(static_cast<uint32_t>(data.renames.size()));
  for (const Rename& rename : data.renames) {
    out.text(rename.sourcePath);
    out.text(rename.attributePath);
  }
  return out.take();
}

std::optional<Dataset> datasetOfDatabase(const zk::Database& database, std::string& problem) {
  BlobReader in(database.blob());
  Dataset data;
  std::string mark;
  uint32_t version = 0, count = 0;
  // After the first failed read good stays false and later reads are skipped.
  bool good = in.text(mark) && mark == blobMark && in.number(version) && version == blobVersion &&
              in.number(data.typeNumber) && in.number(count);
  // A count that is too large ends at the first text that cannot be read, not after count rounds.
  for (uint32_t i = 0; good && i < count; ++i) good = in.text(data.paths.emplace_back());
  good = good && in.number(count);
  for (uint32_t i = 0; good && i < count; ++i) {
    std::string path, type;
    good = in.text(path) && in.text(type);
    std::optional<ColumnType> parsed = good ? parseColumnType(type) : std::nullopt;
    good = good && parsed.has_value();
    if (good) data.schema.push_back(SchemaEntry{path, *parsed});
  }
  good = good && in.number(count);
  for (uint32_t i = 0; good && i < count; ++i) {
    Rename rename;
    good = in.text(rename.sourcePath) && in.text(rename.attributePath);
    data.renames.push_back(std::move(rename));
  }
  zk::Store& store = zk::Store::instance();
  // Bytes left over are refused as well as missing ones, and the class named must exist in the
  // store.
  if (!good || !in.done() || !store.hasClass(data.typeNumber)) {
    problem = database.path() +
              ": not a database the zqr tool wrote (its data description is missing or damaged)";
    return std::nullopt;
  }
  data.file = database.path();
  data.inputs = {database.path()};
  data.format = DataFormat::jsonLines;
  data.fromDatabase = true;
  // The records are the class's live objects; in the usual file, none was
  // removed, and they are named by ordinal without a list.
  if (store.noneRemoved(data.typeNumber))
    data.records = RecordHandles::byOrdinal(data.typeNumber, store.objectCount(data.typeNumber));
  else
    data.records.listed() = store.objectsOf(data.typeNumber);
  return data;
}

std::unique_ptr<zk::Database> openDatabaseForReading(const std::string& path,
                                                     std::optional<Dataset>& data) {
  std::string message;
  std::unique_ptr<zk::Database> database =
      zk::Database::open(path, zk::DatabaseMode::readOnly, message);
  if (database == nullptr || !database->attach(message)) {
    complain(message);
    return nullptr;
  }
  // Checked before the blob is read, so a database without data gets this hint instead of being
  // reported as damaged.
  if (database->isEmpty()) {
    complain(path + ": the database holds no data yet (zqr load " + path + " FILE)");
    return nullptr;
  }
  data = datasetOfDatabase(*database, message);
  if (!data) {
    complain(message);
    return nullptr;
  }
  return database;
}

}  // namespace zqrtool

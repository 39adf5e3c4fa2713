/*
 * Dispatches and runs the load, index and info commands, which all work through the one shared
 * store. Each opens a database, attaches it and rebuilds a Dataset from the description saved in
 * it; load and index then change the store in memory and end in one save, while info only reads.
 * Helpers complain on failure and return null, false or nullopt, which the commands turn into an
 * exit status. Appending first loads the inputs as a class of their own, then copies those records
 * into the stored class.
 */
#include "databasecommands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "databasefile.h"
#include "dataload.h"
#include "options.h"
#include "zkernel/database.h"
#include "zkernel/objects.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

const char* const loadExamples =
    "Examples:\n"
    "  zqr load people.zdb people.jsonl --index age\n"
    "  zqr load people.zdb more-people.jsonl        (appends, same schema)\n"
    "  zqr query --db people.zdb 'age >= 18'\n";

// Opens and attaches as one step, so a caller that gets a pointer can use the stored classes at
// once. On failure the reason has already been printed, and callers just return.
std::unique_ptr<zk::Database> openForWriting(const std::string& path, zk::DatabaseMode mode) {
  std::string message;
  std::unique_ptr<zk::Database> database = zk::Database::open(path, mode, message);
  if (database == nullptr || !database->attach(message)) {
    complain(message);
    return nullptr;
  }
  return database;
}

// An append passes the highest class number there was before its load, which leaves out the class
// the inputs were loaded into. A new database and zqr index pass 0, since there every class is to
// be kept.
bool save(zk::Database& database, const Dataset& data, uint32_t classCount) {
  std::string message;
  if (database.save(databaseBlob(data), message, classCount)) return true;
  complain(message);
  return false;
}

// Stops at the first path that cannot be indexed. Indexes built before it remain in the store, but
// callers then skip the save, so none of them is kept.
bool addIndexes(const Dataset& data, const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (!zk::Store::instance().createIndex(data.typeNumber, path)) {
      complain("cannot index " + path + ": no attribute of that path holds values in " + data.file);
      return false;
    }
  return true;
}

// The first record of the data that holds a value at path, as FILE:LINE.
std::string whereFirstHeld(const Dataset& data, const std::string& path) {
  ztiBaseType type;
  bool stringFlag = false, crossesReference = false;
  int success = 0;
  // A path the query cannot take leaves success at 0; the loop is then skipped and the bare file
  // name is returned. Lines come from spans, which datasetOfDatabase does not fill, so pass
  // freshly loaded data here.
  ztiQuery query(data.typeNumber, path.c_str(), type, stringFlag, crossesReference, success);
  for (size_t r = 0; success && r < data.records.size(); ++r) {
    zpiHandle<zzObj> object = data.records[r], holder;
    const void* value = nullptr;
    if (query.resolve(object, zzModeRead, holder, value) == 1 && value != nullptr)
      return data.inputs[data.inputOf(r)] + ":" + std::to_string(data.spans[r].line);
  }
  return data.file;
}

// Copies the loaded records into the stored class, or refuses (having named
// the first record that does not fit) before anything is copied.
bool appendRecords(Dataset& stored, Dataset& loaded) {
  zk::Store& store = zk::Store::instance();
  // Pairs of source and target slots, one for each attribute to copy. All paths are checked before
  // appendCopies runs, so a refusal leaves the stored class untouched.
  std::vector<zk::Store::SlotCopy> copies;
  for (const std::string& path : loaded.paths) {
    std::optional<zk::Slot> from = store.slot(loaded.typeNumber, path);
    std::optional<zk::Slot> to = store.slot(stored.typeNumber, path);
    // A path without a slot in the loaded class has nothing to copy. Skipping it before looking at
    // the target means it is not refused even if the database lacks it too.
    if (!from) continue;
    // Of the string lengths only zero against non-zero counts: 8 and 20 are accepted together, 0
    // and 20 are refused.
    if (!to || to->type != from->type || (to->stringLength == 0) != (from->stringLength == 0)) {
      complain(whereFirstHeld(loaded, path) + ": attribute " + path +
               (to ? " has another type in the database" : " is not in the database's schema") +
               "; nothing was loaded (the database is unchanged)");
      return false;
    }
    copies.push_back(zk::Store::SlotCopy{*from, *to});
  }
  if (!store.appendCopies(loaded.typeNumber, loaded.records.listed(), stored.typeNumber, copies)) {
    complain(stored.file +
             ": cannot store a record; nothing was loaded (the database is unchanged)");
    return false;
  }
  // The copies are the class's last objects, in the records' order: records
  // named by ordinal stay so, the class having gained only the copies.
  if (stored.records.ordinalIsRecord() && store.noneRemoved(stored.typeNumber)) {
    // The handles are rebuilt from the new object count: 100 stored records and 20 copies give
    // ordinals over 120.
    stored.records =
        RecordHandles::byOrdinal(stored.typeNumber, store.objectCount(stored.typeNumber));
    return true;
  }
  const std::vector<zpiHandle<zzObj>> all = store.objectsOf(stored.typeNumber);
  std::vector<zpiHandle<zzObj>>& records = stored.records.listed();
  // With 20 loaded records this takes the last 20 handles of the class. The cast gives the
  // iterator a signed offset.
  records.insert(records.end(), all.end() - static_cast<std::ptrdiff_t>(loaded.records.size()),
                 all.end());
  return true;
}

// Parses the arguments and leaves the work to loadDatabase, which has printed its own complaint
// when it returns nullopt.
int runLoad(int argc, char** argv) {
  CLI::App app{
      "Load data inputs into a database, creating it or appending to it in one "
      "transaction.",
      "zqr load"};
  std::string path;
  DataOptions data;
  std::vector<std::string> indexes;
  app.add_option("DB", path, "the database file")->required();
  app.add_option("FILE", data.files, "JSON lines or CSV inputs (- for standard input)")->required();
  app.add_option("--schema", data.schema, "declared types, as for zqr query")->type_name("FILE");
  app.add_option("--input-format", data.inputFormat, "jsonl, csv or tsv")->type_name("F");
  app.add_option("--delimiter", data.delimiter, "of CSV fields")->type_name("C");
  // Each --index takes exactly one value, so in "--index age more.jsonl" the file name stays a
  // FILE; TakeAll collects the values when the option is repeated.
  app.add_option("--index", indexes, "build and keep an index on PATH (repeatable)")
      ->type_name("PATH")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--threads", data.threads, "parse with N threads")->check(CLI::Range(1U, 1024U));
  app.footer(loadExamples);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // A request for help also arrives as a ParseError, but with exit code 0, and so counts as
    // accepted.
    return app.exit(error) == 0 ? accepted : usageOrDataError;
  }
  // Progress is wanted only when standard error is a terminal, which keeps it out of logs and
  // pipes.
  bool progress = isatty(STDERR_FILENO) == 1;
  std::optional<LoadCounts> counts = loadDatabase(path, data, indexes, progress);
  if (!counts) return usageOrDataError;
  std::printf("%s: %zu records loaded, %zu in all\n", path.c_str(), counts->added, counts->total);
  return accepted;
}

// Opens with readWrite where load uses create, as there must already be records to index.
int runIndex(int argc, char** argv) {
  CLI::App app{"Add indexes to a database.", "zqr index"};
  std::string path;
  std::vector<std::string> indexes;
  app.add_option("DB", path, "the database file")->required();
  app.add_option("PATH", indexes, "attribute paths to index")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? accepted : usageOrDataError;
  }
  std::unique_ptr<zk::Database> database = openForWriting(path, zk::DatabaseMode::readWrite);
  if (database == nullptr) return usageOrDataError;
  std::string message;
  std::optional<Dataset> data = datasetOfDatabase(*database, message);
  if (!data) {
    complain(message);
    return usageOrDataError;
  }
  // The order matters: save runs only after every index was built, so one bad path among several
  // means none is written.
  if (!addIndexes(*data, indexes) || !save(*database, *data, 0)) return usageOrDataError;
  return accepted;
}

int runInfo(int argc, char** argv) {
  CLI::App app{
      "What a database holds: its class, attributes and their types, objects, indexes, "
      "file size; every chunk is checked against its checksum.",
      "zqr info"};
  std::string path;
  app.add_option("DB", path, "the database file")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? accepted : usageOrDataError;
  }
  std::optional<Dataset> data;
  // A non-null database implies that data was filled, which the dereferences below rely on.
  std::unique_ptr<zk::Database> database = openDatabaseForReading(path, data);
  if (database == nullptr) return usageOrDataError;
  // Queries trust the chunks' bytes; info is where they are checked.
  std::string message;
  zk::Database::ChunkCheck check;
  if (!database->verify(message, check)) {
    complain(message);
    return usageOrDataError;
  }
  const zk::Store& store = zk::Store::instance();
  std::string out = "database: " + path + " (format " + std::to_string(database->format()) + ", " +
                    std::to_string(database->fileBytes()) + " bytes)\n";
  out += "class: " + store.className(data->typeNumber) + " (type " +
         std::to_string(data->typeNumber) + "), " + std::to_string(data->records.size()) +
         " objects, " + std::to_string(store.storageBytes(data->typeNumber)) + " bytes of chunks\n";
  out += "attributes:\n";
  for (const SchemaEntry& entry : data->schema)
    out += "  " + entry.path + ": " + std::string(columnTypeName(entry.type)) + "\n";
  std::vector<std::string> indexed = store.indexedPaths(data->typeNumber);
  out += "indexes:";
  for (const std::string& index : indexed) out += " " + index;
  out += indexed.empty() ? " none\n" : "\n";
  // Of 10 chunks with 2 lacking a checksum this prints "8 of 10 chunks checked", and the 2 are
  // named after it. "All intact" holds because a failed verify has already returned.
  out += "checksums: " + std::to_string(check.chunks - check.withoutChecksum) + " of " +
         std::to_string(check.chunks) + " chunks checked, all intact";
  if (check.withoutChecksum != 0)
    out += " (" + std::to_string(check.withoutChecksum) + " written without a checksum)";
  std::fputs((out + "\n").c_str(), stdout);
  // Output is buffered, so a full disk may show only at the flush; its result decides the exit
  // status.
  return std::fflush(stdout) == 0 ? accepted : usageOrDataError;
}

// One attempt of loadDatabase.  Into a new file, when writeWhileReading,
// records of a class that the declarations make are written as they are
// read, so that the file takes their chunks while the parse runs; records
// beyond the declarations set readAgain, and the file is left as it was.
std::optional<LoadCounts> loadDatabaseOnce(const std::string& path, const DataOptions& data,
                                           const std::vector<std::string>& indexes, bool progress,
                                           bool writeWhileReading, bool& readAgain) {
  std::unique_ptr<zk::Database> database = openForWriting(path, zk::DatabaseMode::create);
  if (database == nullptr) return std::nullopt;
  zk::Store& store = zk::Store::instance();
  std::optional<Dataset> stored;
  DeclaredTypes declared;
  uint32_t storedClasses = 0;
  if (!database->isEmpty()) {
    std::string message;
    stored = datasetOfDatabase(*database, message);
    if (!stored) {
      complain(message);
      return std::nullopt;
    }
    // The stored attribute types act as declarations for the new inputs, so that their columns are
    // read as the database already has them rather than typed afresh.
    for (const SchemaEntry& entry : stored->schema) declared.emplace(entry.path, entry.type);
    storedClasses = stored->typeNumber;
    // Finds the last class in the unbroken run from the stored one: with type 3 and classes 4 and
    // 5 present it ends at 5. This must happen before the load adds its own class to the store.
    for (uint32_t t = stored->typeNumber + 1; store.hasClass(t); ++t) storedClasses = t;
  }
  // Each chunk of the stored classes goes into the file as soon as the load
  // completes it, copied beside the load rather than after it (where that
  // cannot be, the save writes them all, as it would anyway).
  database->writeAsCompleted(storedClasses);
  // Only a first attempt into an empty database gets the readAgain pointer; an append and the
  // second attempt pass null.
  std::optional<Dataset> loaded =
      loadDataInputs(data, "", store, progress, true, stored ? &declared : nullptr,
                     writeWhileReading && !stored ? &readAgain : nullptr);
  if (!loaded) return std::nullopt;
  // The added count is taken from the loaded set itself, as the stored set soon holds old and new
  // records together.
  LoadCounts counts{loaded->records.size(), 0};
  if (stored && !appendRecords(*stored, *loaded)) return std::nullopt;
  // After an append the stored class is the one to index and save; for a new database the loaded
  // class itself becomes the stored one.
  Dataset& result = stored ? *stored : *loaded;
  if (!addIndexes(result, indexes) || !save(*database, result, storedClasses)) return std::nullopt;
  // appendRecords has extended the stored records by now, so this counts old and new.
  counts.total = result.records.size();
  return counts;
}

}  // namespace

std::optional<LoadCounts> loadDatabase(const std::string& path, const DataOptions& data,
                                       const std::vector<std::string>& indexes, bool progress) {
  bool readAgain = false;
  std::optional<LoadCounts> counts =
      loadDatabaseOnce(path, data, indexes, progress, true, readAgain);
  // The flag decides, not counts: an attempt that failed for another reason has complained and is
  // not repeated.
  if (!readAgain) return counts;
  // What the attempt staged went with its writer; its class and objects go
  // with the store's.
  zk::Store::instance().reset();
  // With writeWhileReading false the flag cannot ask for another round, so there are at most two
  // attempts. The first one's Database was destroyed on its return, before the store was reset.
  return loadDatabaseOnce(path, data, indexes, progress, false, readAgain);
}

// Returns nullopt for a missing or different command word, leaving the arguments untouched for the
// caller to interpret.
std::optional<int> runDatabaseCommand(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  // The command's own parser sees "zqr load ..." as its program and arguments.
  if (std::strcmp(argv[1], "load") == 0) return runLoad(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "index") == 0) return runIndex(argc - 1, argv + 1);
  if (std::strcmp(argv[1], "info") == 0) return runInfo(argc - 1, argv + 1);
  return std::nullopt;
}

}  // namespace zqrtool

// The records of one or more data inputs as the kernel's store holds them,
// with the text each record was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "columntype.h"
#include "input.h"
#include "recordhandles.h"
#include "shape.h"
#include "textbytes.h"
#include "zkernel/objects.h"

namespace zqrtool {

// One per record of a load, so kept to 16 bytes (a sixth of the store of a
// record of five numbers and a name): a line number and a record's length
// fit 32 bits (lineNumber and spanOf refuse more), and the input that holds
// a record is found from where it begins (Dataset::inputOf).
struct RecordSpan {
  size_t begin = 0;     // where the record begins in Dataset::text
  uint32_t length = 0;  // its bytes
  uint32_t line = 0;    // where the record starts in its input, counted from 1
  size_t end() const { return begin + length; }
};

// A record's line number as RecordSpan keeps it; throws std::length_error
// past 32 bits, which ends the load with that message.
inline uint32_t lineNumber(size_t line) {
  if (line > UINT32_MAX) throw std::length_error("an input has more than 4294967295 lines");
  return static_cast<uint32_t>(line);
}

// The span of the record in [begin, end) of the text that starts on line;
// throws std::length_error for a record of more than 4294967295 bytes.
inline RecordSpan spanOf(size_t begin, size_t end, uint32_t line) {
  if (end - begin > UINT32_MAX) throw std::length_error("a record has more than 4294967295 bytes");
  return RecordSpan{begin, static_cast<uint32_t>(end - begin), line};
}

struct CsvColumn {
  std::string name;                // as the header spells it (kept for output)
  std::string attribute;           // the attribute it loads into (namemap.h)
  std::optional<ColumnType> type;  // nullopt: left out of the store (never declared, never typed)
};

// One attribute as a --schema file declares it.
struct SchemaEntry {
  std::string path;
  ColumnType type;
  bool operator==(const SchemaEntry&) const = default;
};

// A name of the data that the mapping rule changed.
struct Rename {
  std::string sourcePath;     // as the data spells it, members joined by "."
  std::string attributePath;  // as predicates name it
  bool operator==(const Rename&) const = default;
};

struct LoadOptions {
  DeclaredTypes declared;            // from --schema
  bool hasSchema = false;            // a --schema was given (even an empty one)
  std::string className = "Record";  // a number is appended when the store has it already
  bool showProgress = false;         // a progress line on standard error
  char delimiter = ',';              // of CSV fields
  unsigned threads = 1;              // for parsing
  // A query that streams loads batch after batch into one class, which the
  // declarations alone must make: then an attribute that the records' values
  // type is an error (undeclaredAttribute), and every batch after the first
  // is written into the class the first defined, not into one of its own.
  bool declaredOnly = false;
  uint32_t intoClass = 0;
  // A load into a new class on several threads that defines the class from
  // the declarations before it reads the records, and writes each thread's
  // records as it reads them: their chunks are complete, for a database to
  // take (Database::writeAsCompleted), while the parse still runs.  Records
  // that the declarations do not cover end it with LoadError::readAgain.
  bool writeWhileReading = false;
};

struct Dataset {
  std::string file;  // the inputs' names for messages, joined by ", "
  std::vector<std::string> inputs;
  std::vector<size_t> inputBegins;  // where each input begins in text
  DataFormat format = DataFormat::jsonLines;
  uint32_t typeNumber = 0;
  TextBytes text;  // the inputs' bytes one after another (one regular file may be mapped)
  std::vector<RecordSpan> spans;
  RecordHandles records;               // record i is spans[i]
  std::vector<CsvColumn> columns;      // of CSV inputs, in header order
  char delimiter = ',';                // of CSV inputs
  std::vector<std::string> paths;      // the leaf attribute paths stored, in the data's order
  std::vector<SchemaEntry> schema;     // what was stored, as a --schema file says it
  std::vector<Rename> renames;         // names the mapping rule changed
  std::vector<std::string> warnings;   // for standard error, once
  std::vector<std::string> unmatched;  // declared paths that no record held
  bool fromDatabase = false;           // read from a database: no record texts

  std::string_view recordText(size_t record) const {
    return text.view().substr(spans[record].begin, spans[record].length);
  }
  // The index into inputs of the input that holds the record.
  uint32_t inputOf(size_t record) const;
  // The attribute path a name of the data loaded into (itself when unchanged).
  std::string attributePathOf(std::string_view sourcePath) const;
  // The data's own name for an attribute path (itself when unchanged).
  std::string sourcePathOf(std::string_view attributePath) const;
};

}  // namespace zqrtool

// How qualifying records are written: as they were read (JSON lines; a CSV
// record as a JSON object of its fields), as record numbers, counted, or as
// columns of chosen attributes (JSON lines, CSV, TSV, an aligned table).
// A floating value that JSON has no number for is written as the string
// "Infinity", "-Infinity" or "NaN" (in CSV, TSV and tables without quotes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"
#include "recordvalues.h"

namespace zqrtool {

enum class OutputFormat { jsonLines, ids, count, csv, tsv, table };

std::optional<OutputFormat> parseOutputFormat(std::string_view name);

// Appends text as a JSON string literal.
void appendJsonString(std::string& out, std::string_view text);

// Appends record as one JSON object, without a line end.
void appendRecordJson(std::string& out, const Dataset& data, size_t record);

// Whether the format writes columns (and so needs them).
bool writesColumns(OutputFormat format);

// Writes qualifying records in a format, a data set at a time (a query that
// streams hands it each batch): whole records when columns is null (jsonl),
// otherwise the columns' values under the headers.  Each write reaches the
// stream before it returns; a count and a table are written by finish.
// False when the stream failed.
class RecordWriter {
 public:
  RecordWriter(FILE* out, OutputFormat format, const RecordValues* columns,
               std::vector<std::string> headers);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // records: numbers into data, ascending; ids are written as firstNumber
  // plus the number, the place of data's first record in the whole run.
  bool write(const Dataset& data, const std::vector<uint32_t>& records, size_t firstNumber = 0);
  // A run that only counted its qualifying records: for the count format,
  // which needs no more.
  void addCount(size_t qualified);
  bool finish();

 private:
  struct Table;
  void startOnce();
  bool flushChunk();
  void keepTableRows(const Dataset& data, const std::vector<uint32_t>& records);
  bool writeTable();

  FILE* out_;
  OutputFormat format_;
  const RecordValues* columns_;
  std::vector<std::string> headers_;
  std::string chunk_;
  size_t count_ = 0;
  bool started_ = false;
  std::unique_ptr<Table> table_;
};

// Writes the records (numbers into data, ascending) in the format: whole
// records when columns is null (jsonl), otherwise the columns' values under
// the headers.  False when the stream failed.
bool writeRecords(FILE* out, const Dataset& data, const std::vector<uint32_t>& records,
                  OutputFormat format, const RecordValues* columns = nullptr,
                  const std::vector<std::string>& headers = {});
// Writes the number of qualifying records, as the count format does.
bool writeCount(FILE* out, size_t qualified);

}  // namespace zqrtool

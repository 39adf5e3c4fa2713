// The records of one data file as the kernel's store holds them, with the
// text each record was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "columntype.h"
#include "shape.h"
#include "zkernel/objects.h"

namespace zqrtool {

enum class DataFormat { jsonLines, csv };

struct RecordSpan {
  size_t begin = 0;  // byte range of the record in Dataset::text
  size_t end = 0;
  size_t line = 0;  // where the record starts, counted from 1
};

struct CsvColumn {
  std::string name;
  std::optional<ColumnType> type;  // nullopt: left out of the store (never declared, never typed)
};

struct LoadOptions {
  DeclaredTypes declared;            // from --schema
  std::string className = "Record";  // a number is appended when the store has it already
  bool showProgress = false;         // a progress line on standard error
};

struct Dataset {
  std::string file;
  DataFormat format = DataFormat::jsonLines;
  uint32_t typeNumber = 0;
  std::string text;  // the file's bytes; for JSON lines followed by the parser's padding
  std::vector<RecordSpan> spans;
  std::vector<zpiHandle<zzObj>> records;  // record i is spans[i]
  std::vector<CsvColumn> columns;         // of a CSV file, in header order
  std::vector<std::string> paths;         // the leaf attribute paths stored, in the data's order

  std::string_view recordText(size_t record) const {
    return std::string_view(text).substr(spans[record].begin,
                                         spans[record].end - spans[record].begin);
  }
};

// The data format a file name stands for: .jsonl, .ndjson and .json are JSON
// lines, .csv is CSV.
std::optional<DataFormat> formatOfFile(std::string_view file);

}  // namespace zqrtool

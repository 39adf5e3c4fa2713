// How qualifying records are written: as they were read (JSON lines; a CSV
// record as a JSON object of its fields), as record numbers, counted, or as
// columns of chosen attributes (JSON lines, CSV, TSV, an aligned table).
// A floating value that JSON has no number for is written as the string
// "Infinity", "-Infinity" or "NaN" (in CSV, TSV and tables without quotes).
#pragma once

#include <cstdint>
#include <cstdio>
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

// Writes the records (numbers into data, ascending) in the format: whole
// records when columns is null (jsonl), otherwise the columns' values under
// the headers.  False when the stream failed.
bool writeRecords(FILE* out, const Dataset& data, const std::vector<uint32_t>& records,
                  OutputFormat format, const RecordValues* columns = nullptr,
                  const std::vector<std::string>& headers = {});

}  // namespace zqrtool

// How qualifying records are written: as they were read (JSON lines; a CSV
// record as a JSON object of its fields), as record numbers, or counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"

namespace zqrtool {

enum class OutputFormat { jsonLines, ids, count };

std::optional<OutputFormat> parseOutputFormat(std::string_view name);

// Appends text as a JSON string literal.
void appendJsonString(std::string& out, std::string_view text);

// Appends record as one JSON object, without a line end.
void appendRecordJson(std::string& out, const Dataset& data, size_t record);

// Writes the records (numbers into data, ascending) in the format; false when
// the stream failed.
bool writeRecords(FILE* out, const Dataset& data, const std::vector<uint32_t>& records,
                  OutputFormat format);

}  // namespace zqrtool

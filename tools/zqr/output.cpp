#include "output.h"

#include <charconv>
#include <cmath>

#include "csvloader.h"
#include "csvreader.h"

namespace zqrtool {
namespace {

void appendCsvValue(std::string& out, ColumnType type, std::string_view field) {
  std::optional<FieldValue> value = readField(type, field);
  char buffer[32];
  auto number = [&](auto n) {
    auto written = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, written.ptr);
  };
  switch (value ? value->kind : FieldValue::Kind::text) {
    case FieldValue::Kind::signedNumber:
      return number(value->signedValue);
    case FieldValue::Kind::unsignedNumber:
      return number(value->unsignedValue);
    case FieldValue::Kind::floating:
      // JSON has no infinities nor NaN.
      if (!std::isfinite(value->floatingValue)) return out.append("null"), void();
      return number(value->floatingValue);
    case FieldValue::Kind::boolean:
      out.append(value->booleanValue ? "true" : "false");
      return;
    case FieldValue::Kind::text:
      appendJsonString(out, field);
      return;
  }
}

}  // namespace

std::optional<OutputFormat> parseOutputFormat(std::string_view name) {
  if (name.empty() || name == "jsonl") return OutputFormat::jsonLines;
  if (name == "ids") return OutputFormat::ids;
  if (name == "count") return OutputFormat::count;
  return std::nullopt;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void appendRecordJson(std::string& out, const Dataset& data, size_t record) {
  if (data.format == DataFormat::jsonLines) {
    out.append(data.recordText(record));
    return;
  }
  CsvReader reader(data.recordText(record));
  if (reader.next() != CsvReader::Status::record) return;
  out.push_back('{');
  bool first = true;
  const auto& fields = reader.fields();
  for (size_t i = 0; i < fields.size() && i < data.columns.size(); ++i) {
    if (fields[i].empty()) continue;  // no value
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, data.columns[i].name);
    out.push_back(':');
    appendCsvValue(out, data.columns[i].type.value_or(ColumnType::string), fields[i]);
  }
  out.push_back('}');
}

bool writeRecords(FILE* out, const Dataset& data, const std::vector<uint32_t>& records,
                  OutputFormat format) {
  if (format == OutputFormat::count) {
    std::fprintf(out, "%zu\n", records.size());
    return std::fflush(out) == 0;
  }
  std::string chunk;
  for (uint32_t record : records) {
    if (format == OutputFormat::ids)
      chunk.append(std::to_string(record));
    else
      appendRecordJson(chunk, data, record);
    chunk.push_back('\n');
    if (chunk.size() >= (1 << 16)) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) return false;
      chunk.clear();
    }
  }
  if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) return false;
  return std::fflush(out) == 0;
}

}  // namespace zqrtool

/*
 * Turns records and counts into text in each output format. A RecordWriter gathers the text in
 * chunk_ and hands it to the FILE in pieces of about 64 KiB. write may be called for several
 * batches, then finish once, which adds what has to wait for the end: the count, the table, or the
 * header of an empty result. Without columns a record is written whole by appendRecordJson; with
 * them each value is looked up through RecordValues. A false result means that the output could
 * not be written.
 */
#include "output.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "csvloader.h"
#include "csvreader.h"

namespace zqrtool {
namespace {

// A field that readField cannot read as the column's type falls back to the text case, so its
// characters are kept as a JSON string and not lost.
void appendCsvValue(std::string& out, ColumnType type, std::string_view field) {
  std::optional<FieldValue> value = readField(type, field);
  // Enough for any 64-bit integer (20 characters at most) and for the shortest exact form of a
  // double (24 at most).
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
      // JSON has no infinities nor NaN: they are written as strings.
      if (!std::isfinite(value->floatingValue))
        return appendJsonString(out, floatingText(value->floatingValue, false));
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
  // An empty name means that no format was asked for, which gives JSON lines.
  if (name.empty() || name == "jsonl") return OutputFormat::jsonLines;
  if (name == "ids") return OutputFormat::ids;
  if (name == "count") return OutputFormat::count;
  if (name == "csv") return OutputFormat::csv;
  if (name == "tsv") return OutputFormat::tsv;
  if (name == "table") return OutputFormat::table;
  return std::nullopt;
}

bool writesColumns(OutputFormat format) {
  return format == OutputFormat::csv || format == OutputFormat::tsv ||
         format == OutputFormat::table;
}

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass the test for
    // control characters below; as unsigned bytes they are 0x80 or more and are copied unchanged.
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

// A JSON record is copied as it stands in the input, with its own spacing and member names. A CSV
// record is read again from its text: with columns a (an integer), b and c, the line "1,,x"
// becomes {"a":1,"c":"x"}.
void appendRecordJson(std::string& out, const Dataset& data, size_t record) {
  if (data.format == DataFormat::jsonLines) {
    out.append(data.recordText(record));
    return;
  }
  CsvReader reader(data.recordText(record), 1, data.delimiter);
  // Nothing is written in this case, not even braces; the caller still adds its line end.
  if (reader.next() != CsvReader::Status::record) return;
  out.push_back('{');
  bool first = true;
  const auto& fields = reader.fields();
  // Stops at the shorter of the two lists: a field beyond the known columns has no name to be
  // written under, and a short record just has fewer members.
  for (size_t i = 0; i < fields.size() && i < data.columns.size(); ++i) {
    if (fields[i].empty()) continue;  // no value
    // The index cannot decide on the comma, since the fields before this one may have been skipped
    // as empty.
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, data.columns[i].name);
    out.push_back(':');
    appendCsvValue(out, data.columns[i].type.value_or(ColumnType::string), fields[i]);
  }
  out.push_back('}');
}

namespace {

// Goes by the kind alone: an infinity counts as a number here and does not spoil a table column's
// right alignment, though appendJsonValue has to quote it.
bool isNumber(const AttributeValue& value) {
  return value.kind != AttributeValue::Kind::text && value.kind != AttributeValue::Kind::boolean;
}

// The value as plain text (CSV, TSV, tables) or as a JSON value.
std::string plainText(const AttributeValue& value) {
  switch (value.kind) {
    case AttributeValue::Kind::signedNumber:
      return std::to_string(value.signedValue);
    case AttributeValue::Kind::unsignedNumber:
      return std::to_string(value.unsignedValue);
    case AttributeValue::Kind::floating:
      return floatingText(value.floatingValue, value.isFloat32);
    case AttributeValue::Kind::boolean:
      return value.booleanValue ? "true" : "false";
    case AttributeValue::Kind::text:
      break;
  }
  return value.text;
}

void appendJsonValue(std::string& out, const AttributeValue& value) {
  // Numbers and booleans go out without quotes, except an infinity or NaN, for which JSON has no
  // literal.
  bool bare = value.kind != AttributeValue::Kind::text &&
              (value.kind != AttributeValue::Kind::floating || std::isfinite(value.floatingValue));
  if (bare)
    out += plainText(value);
  else
    appendJsonString(out, plainText(value));
}

// RFC 4180: a field with a comma, quote or line end is quoted, quotes doubled.
void appendCsvField(std::string& out, std::string_view text) {
  // An empty text comes out as nothing at all, just like a missing value in appendColumns.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Tab-separated values cannot hold a tab or a line end: they are escaped as
// \t, \n, \r, and the backslash as \\.
void appendTsvField(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        out.push_back(c);
    }
  }
}

// Columns a text takes on a terminal: one per character of UTF-8.
size_t displayWidth(std::string_view text) {
  size_t width = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is the two bytes C3
  // A9 and gives 1.
  for (char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// headers[c] and column c of columns must mean the same attribute, as both are reached by the one
// index.
void appendColumns(std::string& out, const Dataset& data, uint32_t record,
                   const RecordValues& columns, const std::vector<std::string>& headers,
                   OutputFormat format) {
  bool first = true;
  if (format == OutputFormat::jsonLines) out.push_back('{');
  const zpiHandle<zzObj> object = data.records[record];  // found once, not per column
  for (size_t c = 0; c < headers.size(); ++c) {
    std::optional<AttributeValue> value = columns.value(c, object);
    if (format == OutputFormat::jsonLines) {
      if (!value) continue;  // no value: no member, as in the records read
      if (!first) out.push_back(',');
      appendJsonString(out, headers[c]);
      out.push_back(':');
      appendJsonValue(out, *value);
    } else {
      if (!first) out.push_back(format == OutputFormat::csv ? ',' : '\t');
      if (value && format == OutputFormat::csv) appendCsvField(out, plainText(*value));
      if (value && format == OutputFormat::tsv) appendTsvField(out, plainText(*value));
    }
    // A skipped JSON member does not get here, but an empty CSV or TSV column does, so its
    // separator is kept. With no value in a and 2 in b, JSON gives {"b":2} and CSV gives ",2".
    first = false;
  }
  if (format == OutputFormat::jsonLines) out.push_back('}');
}

void appendHeader(std::string& out, const std::vector<std::string>& headers, OutputFormat format) {
  for (size_t c = 0; c < headers.size(); ++c) {
    if (c > 0) out.push_back(format == OutputFormat::csv ? ',' : '\t');
    if (format == OutputFormat::csv)
      appendCsvField(out, headers[c]);
    else
      appendTsvField(out, headers[c]);
  }
  out.push_back('\n');
}

}  // namespace

// A table needs every row before it knows its column widths, so its rows
// are kept as text until the end.
struct RecordWriter::Table {
  // The cells are already escaped, one for each header; a missing value is an empty cell.
  std::vector<std::vector<std::string>> rows;
  // The widest cell of each column so far in characters, starting from its header.
  std::vector<size_t> widths;
  // Stays true until the column shows a value that is no number; missing values do not change it.
  std::vector<bool> numeric;
};

// Keeps only the pointer to columns, which must outlive the writer. A table without columns gets
// no Table, and its records are then written as appendRecordJson gives them.
RecordWriter::RecordWriter(FILE* out, OutputFormat format, const RecordValues* columns,
                           std::vector<std::string> headers)
    : out_(out), format_(format), columns_(columns), headers_(std::move(headers)) {
  if (format_ == OutputFormat::table && columns_ != nullptr) {
    table_ = std::make_unique<Table>();
    table_->widths.resize(headers_.size());
    table_->numeric.assign(headers_.size(), true);
    for (size_t c = 0; c < headers_.size(); ++c) table_->widths[c] = displayWidth(headers_[c]);
  }
}

RecordWriter::~RecordWriter() = default;

// The chunk is emptied even when the write falls short, so a failed piece is not tried again;
// callers stop at false.
bool RecordWriter::flushChunk() {
  bool written = std::fwrite(chunk_.data(), 1, chunk_.size(), out_) == chunk_.size();
  chunk_.clear();
  return written;
}

// Called by both write and finish, so the header appears once, before the first record, and also
// when no record qualified.
void RecordWriter::startOnce() {
  if (started_) return;
  started_ = true;
  if (columns_ != nullptr && (format_ == OutputFormat::csv || format_ == OutputFormat::tsv))
    appendHeader(chunk_, headers_, format_);
}

void RecordWriter::addCount(size_t qualified) { count_ += qualified; }

// Counts the records in every format, but for a count writes nothing, and for a table only keeps
// the rows; both come out in finish.
bool RecordWriter::write(const Dataset& data, const std::vector<uint32_t>& records,
                         size_t firstNumber) {
  count_ += records.size();
  if (format_ == OutputFormat::count) return true;
  if (table_ != nullptr) {
    keepTableRows(data, records);
    return true;
  }
  startOnce();
  for (uint32_t record : records) {
    // record is a position within data, and firstNumber moves it to its place in the whole input:
    // position 5 with firstNumber 1000 is written as 1005.
    if (format_ == OutputFormat::ids)
      chunk_.append(std::to_string(firstNumber + record));
    else if (columns_ != nullptr)
      appendColumns(chunk_, data, record, *columns_, headers_, format_);
    else
      appendRecordJson(chunk_, data, record);
    chunk_.push_back('\n');
    // Tested after a whole record, so a chunk may grow beyond 64 KiB by the length of its last
    // record.
    if (chunk_.size() >= (1 << 16) && !flushChunk()) return false;
  }
  // What a batch qualified is seen at once, before the next one is read.
  return flushChunk() && std::fflush(out_) == 0;
}

void RecordWriter::keepTableRows(const Dataset& data, const std::vector<uint32_t>& records) {
  size_t count = headers_.size();
  std::vector<std::string> row(count);
  for (uint32_t record : records) {
    const zpiHandle<zzObj> object = data.records[record];
    for (size_t c = 0; c < count; ++c) {
      std::optional<AttributeValue> value = columns_->value(c, object);
      // Must come before the test for a missing value: row is reused, and the cell would otherwise
      // still show the text of the record before.
      row[c].clear();
      if (!value) continue;
      table_->numeric[c] = table_->numeric[c] && isNumber(*value);
      appendTsvField(row[c], plainText(*value));  // one line per row
      // Measured after the escaping, since a tab is shown as the two characters \t.
      table_->widths[c] = std::max(table_->widths[c], displayWidth(row[c]));
    }
    table_->rows.push_back(row);
  }
}

bool RecordWriter::writeTable() {
  size_t count = headers_.size();
  const std::vector<size_t>& widths = table_->widths;
  auto line = [&](const std::vector<std::string>& cells, bool header) {
    for (size_t c = 0; c < count; ++c) {
      // Cannot go below zero, because widths holds the maximum over the header and each kept row.
      size_t padding = widths[c] - displayWidth(cells[c]);
      bool right = table_->numeric[c] && !header;
      // Numbers are padded in front and all else behind: in a column 5 wide, 42 gets three spaces
      // before it, and ab three after it. Headers stay on the left even over numbers.
      if (right) chunk_.append(padding, ' ');
      chunk_.append(cells[c]);
      // The last column needs no padding behind it. Empty cells at the end of a row can still
      // leave spaces, which the loop below takes off.
      if (c + 1 < count) {
        if (!right) chunk_.append(padding, ' ');
        chunk_.append("  ");
      }
    }
    while (!chunk_.empty() && chunk_.back() == ' ') chunk_.pop_back();
    chunk_.push_back('\n');
    return chunk_.size() < (1 << 16) || flushChunk();
  };
  if (!line(headers_, true)) return false;
  std::vector<std::string> rules(count);
  for (size_t c = 0; c < count; ++c) rules[c].assign(widths[c], '-');
  // Each rule fills its column, so the alignment makes no difference to it.
  if (!line(rules, true)) return false;
  for (const std::vector<std::string>& cells : table_->rows)
    if (!line(cells, false)) return false;
  return true;
}

bool RecordWriter::finish() {
  if (format_ == OutputFormat::count) {
    // Replaces nothing of use: for this format write returns before it puts any text in the chunk.
    chunk_ = std::to_string(count_) + "\n";
  } else if (table_ != nullptr) {
    // The last lines of the table may still be in the chunk afterwards; the flush at the end
    // writes them.
    if (!writeTable()) return false;
  } else {
    startOnce();
  }
  return flushChunk() && std::fflush(out_) == 0;
}

bool writeRecords(FILE* out, const Dataset& data, const std::vector<uint32_t>& records,
                  OutputFormat format, const RecordValues* columns,
                  const std::vector<std::string>& headers) {
  RecordWriter writer(out, format, columns, headers);
  // When write fails, finish is not called, so nothing more is sent to an output that has already
  // refused some.
  return writer.write(data, records) && writer.finish();
}

bool writeCount(FILE* out, size_t qualified) {
  RecordWriter writer(out, OutputFormat::count, nullptr, {});
  writer.addCount(qualified);
  return writer.finish();
}

}  // namespace zqrtool

// Reads records of comma-separated values (RFC 4180), or of another
// delimiter: fields may be quoted, and a quoted field may hold delimiters,
// line ends and quotes (written twice).
// Lines end with CRLF or LF; empty lines are skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zqrtool {

class CsvReader {
 public:
  enum class Status { record, end, error };

  explicit CsvReader(std::string_view text, size_t firstLine = 1, char delimiter = ',');

  // Reads the next record; its fields stay valid until the next call.
  Status next();
  const std::vector<std::string_view>& fields() const { return fields_; }
  size_t recordLine() const { return recordLine_; }    // where the record (or the error) began
  size_t recordBegin() const { return recordBegin_; }  // byte offsets of the record's text
  size_t recordEnd() const { return recordEnd_; }
  const std::string& error() const { return error_; }
  // Where the next record would start.
  size_t position() const { return pos_; }
  size_t line() const { return line_; }

 private:
  bool atLineEnd() const;
  void skipLineEnd();
  // Each reads one field at pos_; a plain field stays a view of the text,
  // a quoted one is unquoted into buffer_.
  bool quotedField();
  bool plainField();
  Status fail(std::string problem);

  std::string_view text_;
  char delimiter_;
  size_t pos_ = 0;
  size_t line_;
  size_t recordLine_ = 0;
  size_t recordBegin_ = 0;
  size_t recordEnd_ = 0;
  struct Range {
    size_t begin;
    size_t length;
    bool inBuffer;  // else in the text
  };
  std::string buffer_;  // unquoted bytes of the record's quoted fields
  std::vector<Range> ranges_;
  std::vector<std::string_view> fields_;
  std::string error_;
};

}  // namespace zqrtool

/*
 * Splits text into records in one forward scan, one record per call of next(). Fields are first
 * noted as ranges, either in the text itself or in a buffer of unquoted bytes, and become views
 * once the record is complete. Line numbers are kept along the way, including line ends inside
 * quotes.
 */
#include "csvreader.h"

namespace zqrtool {

CsvReader::CsvReader(std::string_view text, size_t firstLine, char delimiter)
    : text_(text), delimiter_(delimiter), line_(firstLine) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte order mark
}

// The end of the text counts as a line end; a "\r" without "\n" after it is ordinary data.
bool CsvReader::atLineEnd() const {
  return pos_ >= text_.size() || text_[pos_] == '\n' ||
         (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
}

// Call only when atLineEnd() holds: a "\r" is taken to be half of a CRLF and skips two bytes.
void CsvReader::skipLineEnd() {
  if (pos_ >= text_.size()) return;
  pos_ += text_[pos_] == '\r' ? 2 : 1;
  ++line_;
}

CsvReader::Status CsvReader::fail(std::string problem) {
  error_ = std::move(problem);
  return Status::error;
}

CsvReader::Status CsvReader::next() {
  while (pos_ < text_.size() && atLineEnd()) skipLineEnd();
  if (pos_ >= text_.size()) return Status::end;
  recordLine_ = line_;
  recordBegin_ = pos_;
  buffer_.clear();
  ranges_.clear();
  for (;;) {
    bool ok = pos_ < text_.size() && text_[pos_] == '"' ? quotedField() : plainField();
    if (!ok) return Status::error;
    // A delimiter promises another field, so "a," gives two fields, the second one empty.
    if (pos_ < text_.size() && text_[pos_] == delimiter_) {
      ++pos_;
      continue;
    }
    break;
  }
  // Taken before the line end is skipped, so a record's span excludes it.
  recordEnd_ = pos_;
  skipLineEnd();
  // Views into buffer_ only now that it no longer grows.
  fields_.clear();
  for (const Range& range : ranges_)
    fields_.push_back(
        (range.inBuffer ? std::string_view(buffer_) : text_).substr(range.begin, range.length));
  return Status::record;
}

bool CsvReader::plainField() {
  size_t begin = pos_;
  for (; pos_ < text_.size(); ++pos_) {
    char c = text_[pos_];
    if (c == delimiter_ || c == '\n') break;
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') break;
    if (c == '"') {
      fail("a quote inside an unquoted field (quote the whole field and write the quote twice)");
      return false;
    }
  }
  ranges_.push_back(Range{begin, pos_ - begin, false});
  return true;
}

bool CsvReader::quotedField() {
  ++pos_;  // the opening quote
  size_t begin = buffer_.size();
  for (;;) {
    size_t quote = text_.find('"', pos_);
    if (quote == std::string_view::npos) {
      fail("a quoted field is not closed");
      return false;
    }
    std::string_view part = text_.substr(pos_, quote - pos_);
    for (size_t at = part.find('\n'); at != std::string_view::npos; at = part.find('\n', at + 1))
      ++line_;
    buffer_.append(part);
    pos_ = quote + 1;
    // A quote written twice stands for one: "a""b" between outer quotes gives a"b.
    if (pos_ < text_.size() && text_[pos_] == '"') {
      buffer_.push_back('"');
      ++pos_;
      continue;
    }
    if (pos_ < text_.size() && text_[pos_] != delimiter_ && !atLineEnd()) {
      fail("characters after the closing quote of a field");
      return false;
    }
    ranges_.push_back(Range{begin, buffer_.size() - begin, true});
    return true;
  }
}

}  // namespace zqrtool

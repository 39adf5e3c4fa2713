#include "csvreader.h"

namespace zqrtool {

CsvReader::CsvReader(std::string_view text, size_t firstLine, char delimiter)
    : text_(text), delimiter_(delimiter), line_(firstLine) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte order mark
}

bool CsvReader::atLineEnd() const {
  return pos_ >= text_.size() || text_[pos_] == '\n' ||
         (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
}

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
    size_t start = buffer_.size();
    bool ok = pos_ < text_.size() && text_[pos_] == '"' ? quotedField() : plainField();
    if (!ok) return Status::error;
    ranges_.emplace_back(start, buffer_.size() - start);
    if (pos_ < text_.size() && text_[pos_] == delimiter_) {
      ++pos_;
      continue;
    }
    break;
  }
  recordEnd_ = pos_;
  skipLineEnd();
  fields_.clear();
  for (auto [start, length] : ranges_)
    fields_.push_back(std::string_view(buffer_).substr(start, length));
  return Status::record;
}

bool CsvReader::plainField() {
  while (pos_ < text_.size() && text_[pos_] != delimiter_ && !atLineEnd()) {
    if (text_[pos_] == '"') {
      fail("a quote inside an unquoted field (quote the whole field and write the quote twice)");
      return false;
    }
    buffer_.push_back(text_[pos_++]);
  }
  return true;
}

bool CsvReader::quotedField() {
  ++pos_;  // the opening quote
  for (;;) {
    if (pos_ >= text_.size()) {
      fail("a quoted field is not closed");
      return false;
    }
    char c = text_[pos_++];
    if (c == '"') {
      if (pos_ < text_.size() && text_[pos_] == '"') {
        buffer_.push_back('"');
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] != delimiter_ && !atLineEnd()) {
        fail("characters after the closing quote of a field");
        return false;
      }
      return true;
    }
    if (c == '\n') ++line_;
    buffer_.push_back(c);
  }
}

}  // namespace zqrtool

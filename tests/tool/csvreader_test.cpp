// Reading records of comma-separated values.
#include "csvreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zqrtool::CsvReader;

namespace {

using Records = std::vector<std::vector<std::string>>;

// Reads until the end or the first error and returns the records completed before it. The error
// outputs are written only on an error, so a caller's initial values survive a clean read; `lines`
// gets one entry per returned record, in the same order.
Records readAll(const std::string& text, std::string* error = nullptr, size_t* errorLine = nullptr,
                std::vector<size_t>* lines = nullptr) {
  CsvReader reader(text);
  Records records;
  for (;;) {
    CsvReader::Status status = reader.next();
    if (status == CsvReader::Status::end) break;
    if (status == CsvReader::Status::error) {
      if (error) *error = reader.error();
      if (errorLine) *errorLine = reader.recordLine();
      break;
    }
    // Builds a std::string from each field, so the records outlive the local reader.
    records.emplace_back(reader.fields().begin(), reader.fields().end());
    if (lines) lines->push_back(reader.recordLine());
  }
  return records;
}

struct ReadCase {
  const char* name;
  std::string text;
  Records expected;
};

TEST(CsvReader, ReadsFieldsOfEveryForm) {
  const ReadCase cases[] = {
      {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"crlf and no final line end", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"empty fields", ",x,\n", {{"", "x", ""}}},
      {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}},
      {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
      {"line ends inside quotes", "\"one\ntwo\r\nthree\",x\n", {{"one\ntwo\r\nthree", "x"}}},
      {"empty quoted field", "\"\",x\n", {{"", "x"}}},
      {"blank lines skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}},
      {"byte order mark", "\xEF\xBB\xBFname\nx\n", {{"name"}, {"x"}}},
      {"blanks kept", " a , b \n", {{" a ", " b "}}},
      {"lone carriage return is data", "a\rb,c\n", {{"a\rb", "c"}}},
  };
  for (const ReadCase& c : cases) {
    std::string error;
    EXPECT_EQ(readAll(c.text, &error), c.expected) << c.name;
    // Catches an error after the last expected record, which the comparison of records alone would
    // miss.
    EXPECT_EQ(error, "") << c.name;
  }
}

TEST(CsvReader, RecordLinesCountLineEndsInsideQuotes) {
  std::vector<size_t> lines;
  readAll("h\n\"a\nb\"\n\nc\n", nullptr, nullptr, &lines);
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 5}));
}

TEST(CsvReader, MalformedRecordsNameTheirLine) {
  struct ErrorCase {
    std::string text;
    const char* problem;
    size_t line;
  };
  const ErrorCase cases[] = {
      {"a\n\"open\n", "a quoted field is not closed", 2},
      {"a\nb\"c\n", "a quote inside an unquoted field", 2},
      {"a\n\n\"x\"y,1\n", "characters after the closing quote of a field", 3},
  };
  for (const ErrorCase& c : cases) {
    std::string error;
    // Stays 0, which no case expects, if no error is reported.
    size_t line = 0;
    readAll(c.text, &error, &line);
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(line, c.line) << c.text;
  }
}

}  // namespace

#include "jsonrecords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

namespace zqrtool {
namespace {

using simdjson::dom::element;

constexpr size_t batchBytes = size_t{256} << 10;

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// A record's line begins with its brace nearly always: the first byte
// decides without a search.
bool isBlank(std::string_view line) {
  for (char c : line)
    if (!isSpaceOrTab(c)) return false;
  return true;
}

// The parser reads integers only as far as 64 bits reach.  Whether an
// integer of the data lies beyond: a longer one is a number all the same.
bool isBeyond64Bits(std::string_view integer) {
  const char* first = integer.data();
  const char* last = first + integer.size();
  std::from_chars_result read;
  if (integer.front() == '-') {
    int64_t value = 0;
    read = std::from_chars(first, last, value);
  } else {
    uint64_t value = 0;
    read = std::from_chars(first, last, value);
  }
  return read.ec == std::errc::result_out_of_range;
}

// Where the string literal that begins at text[begin] ends, after its quote.
size_t endOfString(std::string_view text, size_t begin) {
  for (size_t i = begin + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

// A text with a NUL can never be stored, so a text that starts with one is
// free to stand for an infinite number.
constexpr std::string_view plusInfinity = "\\u0000+inf";
constexpr std::string_view minusInfinity = "\\u0000-inf";

// A copy of the record in which every integer beyond 64 bits carries a
// fraction, so that the parser reads it as the floating number it makes its
// attribute; an integer beyond even the floating range (which the parser
// refuses) becomes a marker text for its infinity.  nullopt when the record
// has no such integer.
std::optional<std::string> widenLongIntegers(std::string_view record) {
  std::string copy;
  size_t copied = 0;
  for (size_t i = 0; i < record.size();) {
    if (record[i] == '"') {
      i = endOfString(record, i);
      continue;
    }
    if (record[i] != '-' && (record[i] < '0' || record[i] > '9')) {
      ++i;
      continue;
    }
    size_t end = std::min(record.find_first_not_of("0123456789+-.eE", i), record.size());
    std::string_view number = record.substr(i, end - i);
    if (number.find_first_of(".eE") == std::string_view::npos && number != "-" &&
        isBeyond64Bits(number)) {
      copy.append(record.substr(copied, i - copied));
      double value = std::strtod(std::string(number).c_str(), nullptr);
      if (std::isinf(value))
        copy.append("\"").append(value > 0 ? plusInfinity : minusInfinity).append("\"");
      else
        copy.append(number).append(".0");
      copied = end;
    }
    i = end;
  }
  if (copied == 0) return std::nullopt;
  return copy.append(record.substr(copied));
}

class LineParser {
 public:
  LineParser(std::string_view text, std::span<const RecordSpan> spans)
      : text_(text), spans_(spans) {}

  // The parse of one record on its own line.
  simdjson::error_code parse(size_t record, ParsedRecord& parsed) {
    const RecordSpan& span = spans_[record];
    auto result = parser_.parse(text_.data() + span.begin, span.length, false);
    parsed.rewritten = false;
    if (result.error() == simdjson::NUMBER_ERROR) {
      if (std::optional<std::string> widened =
              widenLongIntegers(text_.substr(span.begin, span.length))) {
        widened_ = std::move(*widened);
        result = parser_.parse(widened_);
        parsed.rewritten = true;
      }
    }
    if (result.error() == simdjson::SUCCESS) parsed.root = result.value_unsafe();
    return result.error();
  }

 private:
  std::string_view text_;
  std::span<const RecordSpan> spans_;
  simdjson::dom::parser parser_;
  std::string widened_;
};

}  // namespace

std::vector<RecordSpan> splitLines(const TextBytes& bytes, const std::vector<size_t>& begins) {
  // The text read goes back to the file cache as the split passes it (the
  // parse reads it again, from the cache).
  constexpr size_t forgetBytes = size_t{8} << 20;
  std::string_view text = bytes;
  size_t forgotten = 0;
  std::vector<RecordSpan> spans;
  for (size_t input = 0; input < begins.size(); ++input) {
    size_t begin = begins[input];
    size_t limit = input + 1 < begins.size() ? begins[input + 1] : text.size();
    if (text.substr(begin, 3) == "\xEF\xBB\xBF") begin += 3;  // a byte order mark
    for (size_t line = 1; begin < limit; ++line) {
      size_t end = std::min(text.find('\n', begin), limit);
      size_t next = end + 1;
      if (end > begin && text[end - 1] == '\r') --end;
      if (!isBlank(text.substr(begin, end - begin)))
        spans.push_back(spanOf(begin, end, lineNumber(line)));
      begin = next;
      if (begin - forgotten >= forgetBytes) {
        bytes.forget(forgotten, begin);
        forgotten = begin;
      }
    }
  }
  bytes.forget(forgotten, text.size());
  return spans;
}

bool isInfinityMarker(std::string_view text, double& value) {
  if (text.size() != 5 || text[0] != '\0' || text.substr(2) != "inf") return false;
  if (text[1] != '+' && text[1] != '-') return false;
  value = text[1] == '+' ? std::numeric_limits<double>::infinity()
                         : -std::numeric_limits<double>::infinity();
  return true;
}

bool parseRecords(std::string_view paddedText, std::span<const RecordSpan> spans,
                  const std::function<bool(size_t, const ParsedRecord&)>& visit,
                  size_t& failedRecord, std::string& problem) {
  simdjson::dom::parser batchParser;
  LineParser lines(paddedText, spans);
  size_t record = 0;
  // After a record that the batch could not give, the next ones are read line
  // by line for a while (longer each time), so that a file of such records
  // does not restart a batch at every line.
  size_t lineByLine = 0;
  size_t nextRun = 1024;
  while (record < spans.size()) {
    // The batch runs from this record to the end of the text; it stops at the
    // first document that is not exactly the next record.
    size_t base = spans[record].begin;
    size_t length = spans.back().end() - base;
    simdjson::dom::document_stream stream;
    bool streamed =
        lineByLine == 0 &&
        batchParser.parse_many(paddedText.data() + base, length, batchBytes).get(stream) ==
            simdjson::SUCCESS;
    if (streamed) {
      for (auto it = stream.begin(); it != stream.end() && record < spans.size(); ++it) {
        const RecordSpan& span = spans[record];
        auto document = *it;
        if (document.error() != simdjson::SUCCESS || base + it.current_index() != span.begin ||
            it.source().size() > span.length)
          break;
        if (!visit(record, ParsedRecord{document.value_unsafe(), false})) return true;
        ++record;
      }
    }
    if (record == spans.size()) break;
    // This record did not come out of the batch as a line of its own.
    if (lineByLine > 0) {
      --lineByLine;
    } else {
      lineByLine = nextRun;
      nextRun = std::min(nextRun * 2, size_t{1} << 20);
    }
    ParsedRecord parsed;
    simdjson::error_code result = lines.parse(record, parsed);
    if (result != simdjson::SUCCESS) {
      failedRecord = record;
      // A record the parser could not take for its size is no malformed one.
      if (result == simdjson::MEMALLOC) throw std::bad_alloc();
      problem = result == simdjson::CAPACITY
                    ? "the record is too long for the JSON parser (at most 4 GiB)"
                    : std::string("malformed JSON: ") + simdjson::error_message(result);
      return false;
    }
    if (!visit(record, parsed)) return true;
    ++record;
  }
  return true;
}

}  // namespace zqrtool

#include "jsonloader.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "filetext.h"
#include "progress.h"
#include "recordvalues.h"
#include "shape.h"
#include "writeplan.h"

namespace zqrtool {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The records of the text, one per non-blank line.
std::vector<RecordSpan> splitLines(std::string_view text) {
  std::vector<RecordSpan> spans;
  size_t begin = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;  // a byte order mark
  for (size_t line = 1; begin < text.size(); ++line) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    size_t next = end + 1;
    if (end > begin && text[end - 1] == '\r') --end;
    if (!isBlank(text.substr(begin, end - begin))) spans.push_back(RecordSpan{begin, end, line});
    begin = next;
  }
  return spans;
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

// A copy of the record in which every integer beyond 64 bits carries a
// fraction, so that the parser reads it as the floating number it makes its
// attribute; nullopt when the record has none.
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
    if (number.find_first_of(".eE") == std::string_view::npos && isBeyond64Bits(number)) {
      copy.append(record.substr(copied, end - copied)).append(".0");
      copied = end;
    }
    i = end;
  }
  if (copied == 0) return std::nullopt;
  return copy.append(record.substr(copied));
}

// Finds a repeated key among an object's keys.
class KeySet {
 public:
  bool insert(std::string_view key) {
    if (large_.empty() && small_.size() < 16) {
      for (std::string_view seen : small_)
        if (seen == key) return false;
      small_.push_back(key);
      return true;
    }
    if (large_.empty()) large_.insert(small_.begin(), small_.end());
    return large_.insert(key).second;
  }

 private:
  std::vector<std::string_view> small_;
  std::set<std::string_view> large_;
};

// First pass: what every record holds.
class ShapeReader {
 public:
  ShapeReader(Shape& shape, std::string file) : shape_(shape), file_(std::move(file)) {}

  bool record(element root, size_t line) {
    line_ = line;
    if (root.type() != element_type::OBJECT) return fail("a record must be a JSON object");
    return members(root, shape_.root());
  }

  const LoadError& error() const { return error_.problem.empty() ? shape_.error() : error_; }

 private:
  bool fail(std::string problem) {
    error_ = LoadError{file_, line_, std::move(problem)};
    return false;
  }

  bool members(element object, ShapeNode& node) {
    KeySet keys;
    simdjson::dom::object fields = object.get_object().value_unsafe();
    for (auto [key, value] : fields) {
      if (!keys.insert(key))
        return fail("attribute " + std::string(key) + " appears twice in the record");
      ShapeNode* member = shape_.member(node, key, line_);
      if (member == nullptr || !observe(value, *member)) return false;
    }
    return true;
  }

  bool observe(element value, ShapeNode& node) {
    switch (value.type()) {
      case element_type::OBJECT:
        return shape_.object(node, line_) && members(value, node);
      case element_type::ARRAY: {
        simdjson::dom::array items = value.get_array().value_unsafe();
        ShapeNode* itemNode = shape_.array(node, items.size(), line_);
        if (itemNode == nullptr) return false;
        for (element item : items)
          if (!observe(item, *itemNode)) return false;
        return true;
      }
      case element_type::INT64:
        return shape_.number(node, value.get_int64().value_unsafe(), line_);
      case element_type::UINT64:
        return shape_.number(node, value.get_uint64().value_unsafe(), line_);
      case element_type::DOUBLE:
        return shape_.number(node, value.get_double().value_unsafe(), line_);
      case element_type::STRING:
        return shape_.text(node, value.get_string().value_unsafe(), line_);
      case element_type::BOOL:
        return shape_.boolean(node, line_);
      case element_type::NULL_VALUE:
        return true;
    }
    return true;
  }

  Shape& shape_;
  std::string file_;
  size_t line_ = 0;
  LoadError error_;
};

// Second pass: one object per record.
class RecordWriter {
 public:
  RecordWriter(zk::Store& store, const WriteNode& plan) : store_(store), plan_(plan) {}

  bool record(element root, zpiHandle<zzObj> object) {
    object_ = object;
    return members(root, plan_);
  }

 private:
  bool members(element object, const WriteNode& node) {
    if (node.members.empty()) return true;
    simdjson::dom::object fields = object.get_object().value_unsafe();
    for (auto [key, value] : fields) {
      size_t index = node.shape->memberIndex(key);
      if (index == ShapeNode::npos || !write(value, node.members[index])) return false;
    }
    return true;
  }

  bool write(element value, const WriteNode& node) {
    switch (value.type()) {
      case element_type::OBJECT:
        return members(value, node);
      case element_type::ARRAY: {
        size_t index = 0;
        simdjson::dom::array items = value.get_array().value_unsafe();
        for (element item : items) {
          if (index >= node.elements.size()) break;
          if (!write(item, node.elements[index++])) return false;
        }
        return true;
      }
      case element_type::NULL_VALUE:
        return true;
      default:
        return !node.slot || scalar(value, *node.slot);
    }
  }

  bool scalar(element value, const zk::Slot& slot) {
    switch (value.type()) {
      case element_type::INT64:
        return store_.setInteger(object_, slot, value.get_int64().value_unsafe());
      case element_type::UINT64:
        return store_.setUnsigned(object_, slot, value.get_uint64().value_unsafe());
      case element_type::DOUBLE:
        return store_.setFloat(object_, slot, value.get_double().value_unsafe());
      case element_type::STRING:
        return store_.setText(object_, slot, value.get_string().value_unsafe());
      case element_type::BOOL:
        return store_.setInteger(object_, slot, value.get_bool().value_unsafe() ? 1 : 0);
      default:
        return false;
    }
  }

  zk::Store& store_;
  const WriteNode& plan_;
  zpiHandle<zzObj> object_;
};

}  // namespace

std::optional<Dataset> loadJsonLines(const std::string& file, const LoadOptions& options,
                                     zk::Store& store, LoadError& error) {
  Dataset data;
  data.file = file;
  data.format = DataFormat::jsonLines;
  if (!readFileText(file, simdjson::SIMDJSON_PADDING, data.text, error)) return std::nullopt;
  std::string_view contents(data.text.data(), data.text.size() - simdjson::SIMDJSON_PADDING);
  data.spans = splitLines(contents);

  simdjson::dom::parser parser;
  auto parse = [&](const RecordSpan& span, element& root) {
    auto parsed = parser.parse(data.text.data() + span.begin, span.end - span.begin, false);
    if (parsed.error() == simdjson::NUMBER_ERROR) {
      if (std::optional<std::string> widened = widenLongIntegers(
              std::string_view(data.text).substr(span.begin, span.end - span.begin)))
        parsed = parser.parse(*widened);
    }
    if (parsed.error() != simdjson::SUCCESS) {
      error = LoadError{file, span.line,
                        std::string("malformed JSON: ") + simdjson::error_message(parsed.error())};
      return false;
    }
    root = parsed.value_unsafe();
    return true;
  };

  Shape shape(file, options.declared);
  {
    ShapeReader reader(shape, file);
    Progress progress("reading " + file, options.showProgress);
    for (size_t i = 0; i < data.spans.size(); ++i) {
      element root;
      if (!parse(data.spans[i], root)) return std::nullopt;
      if (!reader.record(root, data.spans[i].line)) {
        error = reader.error();
        return std::nullopt;
      }
      progress.advance(i + 1);
    }
  }

  data.typeNumber = shape.defineClasses(store, unusedClassName(store, options.className));
  std::optional<WriteNode> plan;
  if (data.typeNumber != 0) plan = makeWritePlan(shape, store, data.typeNumber);
  if (!plan) {
    error = shape.error().problem.empty() ? LoadError{file, 0, "the store refused the layout"}
                                          : shape.error();
    return std::nullopt;
  }

  data.paths = storedPaths(*plan);
  RecordWriter writer(store, *plan);
  Progress progress("loading " + file, options.showProgress);
  data.records.reserve(data.spans.size());
  for (size_t i = 0; i < data.spans.size(); ++i) {
    element root;
    zpiHandle<zzObj> object;
    bool parsed = parse(data.spans[i], root);
    if (parsed) object = store.createObject(data.typeNumber);
    if (!object.isEmpty()) data.records.push_back(object);
    if (object.isEmpty() || !writer.record(root, object)) {
      error = LoadError{file, data.spans[i].line, "the store refused a value of the record"};
      removeObjects(store, data.records);
      return std::nullopt;
    }
    progress.advance(i + 1);
  }
  return data;
}

}  // namespace zqrtool

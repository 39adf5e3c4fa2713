#include "csvloader.h"

#include <charconv>
#include <set>

#include "csvreader.h"
#include "filetext.h"
#include "progress.h"
#include "shape.h"
#include "writeplan.h"

namespace zqrtool {
namespace {

std::string_view trimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

template <class T>
bool readNumber(std::string_view text, T& value) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+' || text[0] == ' ') return false;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  return problem == std::errc() && end == text.data() + text.size();
}

// A declared path below name ("a.b" for the column a), or an empty text.
std::string declaredMemberOf(const DeclaredTypes& declared, const std::string& name) {
  auto next = declared.lower_bound(name + ".");
  if (next != declared.end() && next->first.starts_with(name + ".")) return next->first;
  return {};
}

class CsvLoad {
 public:
  CsvLoad(const std::string& file, const LoadOptions& options, zk::Store& store, LoadError& error)
      : file_(file), options_(options), store_(store), error_(error) {}

  std::optional<Dataset> run() {
    data_.file = file_;
    data_.format = DataFormat::csv;
    if (!readFileText(file_, 0, data_.text, error_)) return std::nullopt;
    if (!readHeader()) return std::nullopt;
    Shape shape(file_, declared_);
    if (!measure(shape)) return std::nullopt;
    data_.typeNumber = shape.defineClasses(store_, unusedClassName(store_, options_.className));
    std::optional<WriteNode> plan;
    if (data_.typeNumber != 0) plan = makeWritePlan(shape, store_, data_.typeNumber);
    if (!plan) {
      error_ = shape.error().problem.empty() ? LoadError{file_, 0, "the store refused the layout"}
                                             : shape.error();
      return std::nullopt;
    }
    if (!write(*plan)) return std::nullopt;
    return std::move(data_);
  }

 private:
  bool fail(size_t line, std::string problem) {
    error_ = LoadError{file_, line, std::move(problem)};
    return false;
  }

  bool readHeader() {
    CsvReader reader(data_.text);
    CsvReader::Status status = reader.next();
    if (status == CsvReader::Status::error) return fail(reader.recordLine(), reader.error());
    if (status == CsvReader::Status::end) return fail(0, "no header row");
    std::set<std::string_view> names;
    for (std::string_view field : reader.fields()) {
      size_t colon = field.find(':');
      std::string_view name = field.substr(0, colon);
      CsvColumn column{std::string(name), ColumnType::string};
      if (colon != std::string_view::npos) {
        std::string_view typeName = field.substr(colon + 1);
        column.type = parseColumnType(typeName);
        if (!column.type)
          return fail(reader.recordLine(), "unknown type \"" + std::string(typeName) +
                                               "\" for column " + std::string(name));
      }
      if (!isAttributeName(name))
        return fail(reader.recordLine(),
                    "column name \"" + std::string(name) +
                        "\" cannot be used in predicates (letters, digits and _ only, "
                        "not starting with a digit)");
      if (!names.insert(name).second)
        return fail(reader.recordLine(), "column " + std::string(name) + " appears twice");
      if (auto schema = options_.declared.find(column.name); schema != options_.declared.end())
        column.type = schema->second;
      // A column holds values; it cannot be an embedded object as well.
      if (std::string member = declaredMemberOf(options_.declared, column.name); !member.empty())
        return fail(reader.recordLine(), "column " + column.name +
                                             " holds values, but the schema declares " + member +
                                             " a member of it");
      data_.columns.push_back(column);
    }
    headerEnd_ = reader.position();
    firstLine_ = reader.line();
    declared_ = options_.declared;
    for (const CsvColumn& column : data_.columns) declared_[column.name] = *column.type;
    return true;
  }

  // First pass: every field read by its column's type, the texts measured.
  bool measure(Shape& shape) {
    CsvReader reader(std::string_view(data_.text).substr(headerEnd_), firstLine_);
    std::vector<ShapeNode*> nodes;
    for (const CsvColumn& column : data_.columns)
      nodes.push_back(shape.member(shape.root(), column.name, firstLine_));
    Progress progress("reading " + file_, options_.showProgress);
    for (;;) {
      CsvReader::Status status = reader.next();
      if (status == CsvReader::Status::end) return true;
      size_t line = reader.recordLine();
      if (status == CsvReader::Status::error) return fail(line, reader.error());
      const auto& fields = reader.fields();
      if (fields.size() != data_.columns.size())
        return fail(line, "the record has " + std::to_string(fields.size()) +
                              " fields, the header " + std::to_string(data_.columns.size()));
      for (size_t i = 0; i < fields.size(); ++i)
        if (!fields[i].empty() && !observe(shape, *nodes[i], data_.columns[i], fields[i], line))
          return false;
      data_.spans.push_back(
          RecordSpan{headerEnd_ + reader.recordBegin(), headerEnd_ + reader.recordEnd(), line});
      progress.advance(data_.spans.size());
    }
  }

  bool observe(Shape& shape, ShapeNode& node, const CsvColumn& column, std::string_view field,
               size_t line) {
    std::optional<FieldValue> value = readField(*column.type, field);
    if (!value) {
      std::string expected = *column.type == ColumnType::boolean
                                 ? std::string("true, false, 1 or 0")
                                 : "a number of type " + std::string(columnTypeName(*column.type));
      error_ =
          LoadError{file_, line,
                    "field " + column.name + ": \"" + std::string(field) + "\" is not " + expected};
      return false;
    }
    if (fitsShape(shape, node, *value, line)) return true;
    error_ = shape.error();
    return false;
  }

  static bool fitsShape(Shape& shape, ShapeNode& node, const FieldValue& value, size_t line) {
    switch (value.kind) {
      case FieldValue::Kind::signedNumber:
        return shape.number(node, value.signedValue, line);
      case FieldValue::Kind::unsignedNumber:
        return shape.number(node, value.unsignedValue, line);
      case FieldValue::Kind::floating:
        return shape.number(node, value.floatingValue, line);
      case FieldValue::Kind::boolean:
        return shape.boolean(node, line);
      case FieldValue::Kind::text:
        return shape.text(node, value.textValue, line);
    }
    return true;
  }

  // Second pass: one object per record.
  bool write(const WriteNode& plan) {
    std::vector<const zk::Slot*> slots;
    for (const CsvColumn& column : data_.columns) {
      size_t index = plan.shape->memberIndex(column.name);
      const WriteNode& node = plan.members.at(index);
      slots.push_back(node.slot ? &*node.slot : nullptr);
      if (node.slot) data_.paths.push_back(column.name);
    }
    CsvReader reader(std::string_view(data_.text).substr(headerEnd_), firstLine_);
    Progress progress("loading " + file_, options_.showProgress);
    data_.records.reserve(data_.spans.size());
    while (reader.next() == CsvReader::Status::record) {
      zpiHandle<zzObj> object = store_.createObject(data_.typeNumber);
      bool written = !object.isEmpty();
      if (written) data_.records.push_back(object);
      const auto& fields = reader.fields();
      for (size_t i = 0; written && i < fields.size(); ++i)
        if (!fields[i].empty() && slots[i] != nullptr)
          written = store(object, *slots[i], *readField(*data_.columns[i].type, fields[i]));
      if (!written) {
        removeObjects(store_, data_.records);
        return fail(reader.recordLine(), "the store refused a value of the record");
      }
      progress.advance(data_.records.size());
    }
    return true;
  }

  bool store(zpiHandle<zzObj> object, const zk::Slot& slot, const FieldValue& value) {
    switch (value.kind) {
      case FieldValue::Kind::signedNumber:
        return store_.setInteger(object, slot, value.signedValue);
      case FieldValue::Kind::unsignedNumber:
        return store_.setUnsigned(object, slot, value.unsignedValue);
      case FieldValue::Kind::floating:
        return store_.setFloat(object, slot, value.floatingValue);
      case FieldValue::Kind::boolean:
        return store_.setInteger(object, slot, value.booleanValue ? 1 : 0);
      case FieldValue::Kind::text:
        return store_.setText(object, slot, value.textValue);
    }
    return false;
  }

  const std::string& file_;
  const LoadOptions& options_;
  zk::Store& store_;
  LoadError& error_;
  Dataset data_;
  DeclaredTypes declared_;
  size_t headerEnd_ = 0;
  size_t firstLine_ = 1;  // the line after the header
};

}  // namespace

std::optional<FieldValue> readField(ColumnType type, std::string_view field) {
  FieldValue value;
  if (isText(type)) {
    value.textValue = field;
    return value;
  }
  std::string_view number = trimBlanks(field);
  if (type == ColumnType::boolean) {
    value.kind = FieldValue::Kind::boolean;
    if (number == "true" || number == "1")
      value.booleanValue = true;
    else if (number != "false" && number != "0")
      return std::nullopt;
    return value;
  }
  if (isFloating(type)) {
    value.kind = FieldValue::Kind::floating;
    if (!readNumber(number, value.floatingValue)) return std::nullopt;
    return value;
  }
  // Only uint64 holds numbers beyond the signed range.
  if (type == ColumnType::uint64 && !number.empty() && number[0] != '-') {
    value.kind = FieldValue::Kind::unsignedNumber;
    return readNumber(number, value.unsignedValue) ? std::optional(value) : std::nullopt;
  }
  value.kind = FieldValue::Kind::signedNumber;
  return readNumber(number, value.signedValue) ? std::optional(value) : std::nullopt;
}

std::optional<Dataset> loadCsv(const std::string& file, const LoadOptions& options,
                               zk::Store& store, LoadError& error) {
  return CsvLoad(file, options, store, error).run();
}

}  // namespace zqrtool

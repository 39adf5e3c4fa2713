/*
 * Loads CSV inputs into one class of store objects, one object per record, reading the joined text
 * in three passes. The headers give the columns; the first pass splits the records and infers
 * types that neither header nor schema gives, the second checks each field that is not empty
 * against the shape, and only then is the class defined and the third pass writes. All passes
 * split the text alike and convert fields with readField, so the later ones rely on what the
 * earlier ones checked. The first failure ends the load, with its problem in the caller's
 * LoadError.
 */
#include "csvloader.h"

#include <charconv>
#include <set>

#include "csvinference.h"
#include "csvreader.h"
#include "filetext.h"
#include "loadsteps.h"
#include "progress.h"
#include "shape.h"
#include "writeplan.h"

namespace zqrtool {
namespace {

// Removes spaces and tabs only. A text of nothing else becomes empty, which no number or boolean
// matches: a field of one blank in a number column is an error, while an empty field is a missing
// value.
std::string_view trimBlanks(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Succeeds only when the whole text is one number that T can hold: "12x" leaves a rest, and a
// value out of T's range sets problem. A leading "+" is taken off here because from_chars accepts
// no plus sign.
template <class T>
bool readNumber(std::string_view text, T& value) {
  // One sign at most: after a "+" neither another sign nor a blank may follow.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    // Without this check "+-5" would be read as -5 once its plus is gone.
    if (text.empty() || text[0] == '+' || text[0] == '-' || text[0] == ' ') return false;
  }
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
  return problem == std::errc() && end == text.data() + text.size();
}

// A declared path below name ("a.b" for the column a), or an empty text.
std::string declaredMemberOf(const DeclaredTypes& declared, const std::string& name) {
  // Keys are sorted, so the first one not below "a." is a member of a if there is one. Searching
  // for "a" itself could stop at a key such as "a-b", which sorts before "a.b".
  auto next = declared.lower_bound(name + ".");
  if (next != declared.end() && next->first.starts_with(name + ".")) return next->first;
  return {};
}

// The state of one load. The steps of run append to data_, parts_, headerTypes_ and nodes_, and
// run moves data_ out at the end, so an object serves for a single run.
class CsvLoad {
 public:
  CsvLoad(std::vector<InputText>& inputs, const LoadOptions& options, zk::Store& store,
          LoadError& error)
      : inputs_(inputs), options_(options), store_(store), error_(error) {}

  // The order matters: bindColumns needs a type for every column, which inferTypes completes, and
  // the write plan needs the type number of the defined class.
  std::optional<Dataset> run() {
    data_.format = DataFormat::csv;
    data_.delimiter = options_.delimiter;
    std::vector<size_t> begins;
    if (!joinInputs(inputs_, data_, begins, error_)) return std::nullopt;
    for (size_t input = 0; input < begins.size(); ++input) {
      // An input ends where the next one begins, the last one at the end of the joined text.
      size_t end = input + 1 < begins.size() ? begins[input + 1] : data_.text.size();
      if (!readHeader(input, begins[input], end)) return std::nullopt;
    }
    if (!inferTypes()) return std::nullopt;
    Shape shape(data_.file, declared_);
    if (!bindColumns(shape) || !measure(shape) ||
        !defineRecordClass(shape, options_, store_, data_, error_))
      return std::nullopt;
    // Must come before write, which lists these attribute names in the data set's paths.
    for (CsvColumn& column : data_.columns)
      column.attribute = shape.root().members()[shape.root().memberIndex(column.name)]->name();
    std::optional<WriteNode> plan = makeWritePlan(shape, store_, data_.typeNumber);
    if (!plan) {
      error_ = LoadError{data_.file, 0, "the store refused the layout"};
      return std::nullopt;
    }
    if (!write(*plan)) return std::nullopt;
    return std::move(data_);
  }

 private:
  // Where the records of one input lie in the data set's text.
  struct Part {
    size_t begin = 0;  // after the header
    size_t end = 0;
    size_t firstLine = 1;
  };

  // Returns false so that callers can report and leave in one statement. The problem is taken by
  // value because measure passes error_.problem, a part of the very object assigned here.
  bool fail(size_t input, size_t line, std::string problem) {
    error_ = LoadError{displayName(data_.inputs[input]), line, std::move(problem)};
    return false;
  }

  // Reads one record as the header and notes where the input's records begin. An input without any
  // record fails, while one with a header alone is accepted.
  bool readHeader(size_t input, size_t begin, size_t end) {
    std::string_view text = std::string_view(data_.text).substr(begin, end - begin);
    CsvReader reader(text, 1, options_.delimiter);
    CsvReader::Status status = reader.next();
    if (status == CsvReader::Status::error) return fail(input, reader.recordLine(), reader.error());
    if (status == CsvReader::Status::end) return fail(input, 0, "no header row");
    std::vector<CsvColumn> columns;
    std::set<std::string_view> names;
    for (std::string_view field : reader.fields()) {
      if (!isValidUtf8(field))
        return fail(input, reader.recordLine(), "a column name is not valid UTF-8");
      // The last colon counts: "a:b:int32" is the column a:b of type int32.
      size_t colon = field.rfind(':');
      std::optional<ColumnType> typed;
      if (colon != std::string_view::npos) typed = parseColumnType(field.substr(colon + 1));
      // "a:b" names a column a:b unless b is a type.
      std::string_view name = typed ? field.substr(0, colon) : field;
      CsvColumn column{std::string(name), {}, typed};
      // Names are compared without their types, so "a:int32" next to "a:string" is a duplicate.
      if (!names.insert(name).second)
        return fail(input, reader.recordLine(), "column " + std::string(name) + " appears twice");
      columns.push_back(std::move(column));
    }
    // The reader's position counts from the input's beginning, hence the added begin. Its line is
    // kept too, as a quoted header field may span several lines and later messages need the line
    // in the file.
    parts_.push_back(Part{begin + reader.position(), end, reader.line()});
    if (input == 0) {
      data_.columns = std::move(columns);
      return declareColumns(reader.recordLine());
    }
    // The inputs of one run make one class: they must agree on their columns.
    bool same = columns.size() == data_.columns.size();
    // A later header may leave a type out but not add or change one. After "id,age:uint8", the
    // header "id,age" agrees and "id:int64,age" does not. The comparison uses headerTypes_ because
    // the schema may have replaced the type in data_.columns.
    for (size_t i = 0; same && i < columns.size(); ++i)
      same = columns[i].name == data_.columns[i].name &&
             (!columns[i].type || columns[i].type == headerTypes_[i]);
    if (!same)
      return fail(input, reader.recordLine(),
                  "the header differs from that of " + displayName(data_.inputs[0]) +
                      " (the inputs of one run must have the same columns)");
    return true;
  }

  // Lets the schema's types replace those of the first header, whose own types are first saved in
  // headerTypes_. The column's literal name is looked up before its attribute name, so a key
  // "first_name" also serves the column "first name".
  bool declareColumns(size_t line) {
    declared_ = options_.declared;
    for (CsvColumn& column : data_.columns) {
      headerTypes_.push_back(column.type);
      // The schema names attributes, so a column is found under the name it maps to.
      std::string attribute =
          attributeNameFor(column.name, [](const std::string&) { return false; });
      for (const std::string& key : {column.name, attribute}) {
        if (auto schema = options_.declared.find(key); schema != options_.declared.end()) {
          column.type = schema->second;
          break;
        }
      }
      // A column holds values; it cannot be an embedded object as well.
      if (std::string member = declaredMemberOf(options_.declared, attribute); !member.empty())
        return fail(0, line,
                    "column " + column.name + " holds values, but the schema declares " + member +
                        " a member of it");
    }
    return true;
  }

  // First pass: the records found and checked, the untyped columns' types inferred.
  bool inferTypes() {
    std::vector<ColumnInference> inferred(data_.columns.size());
    Progress progress("reading " + data_.file, options_.showProgress);
    for (size_t input = 0; input < parts_.size(); ++input) {
      const Part& part = parts_[input];
      CsvReader reader(std::string_view(data_.text).substr(part.begin, part.end - part.begin),
                       part.firstLine, options_.delimiter);
      for (;;) {
        CsvReader::Status status = reader.next();
        if (status == CsvReader::Status::end) break;
        size_t line = reader.recordLine();
        if (status == CsvReader::Status::error) return fail(input, line, reader.error());
        const auto& fields = reader.fields();
        // The later passes index columns, nodes and slots by field position without a check, which
        // this equality allows.
        if (fields.size() != data_.columns.size())
          return fail(input, line,
                      "the record has " + std::to_string(fields.size()) + " fields, the header " +
                          std::to_string(data_.columns.size()));
        for (size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].empty()) continue;
          if (!isValidUtf8(fields[i]))
            return fail(input, line, "field " + data_.columns[i].name + " is not valid UTF-8");
          if (!data_.columns[i].type) inferred[i].observe(fields[i]);
        }
        // The reader counts from the part's beginning; spans hold offsets in the joined text of
        // all inputs.
        data_.spans.push_back(spanOf(part.begin + reader.recordBegin(),
                                     part.begin + reader.recordEnd(), lineNumber(line)));
        progress.advance(data_.spans.size());
        forgetBehind(data_.spans.size(), part.begin + reader.recordBegin());
      }
    }
    for (size_t i = 0; i < data_.columns.size(); ++i) {
      CsvColumn& column = data_.columns[i];
      // From here on every column has a type, and later code dereferences it unchecked. A column
      // with only empty fields becomes a string.
      if (!column.type) column.type = inferred[i].type();
    }
    data_.text.forget(0, data_.text.size());
    return true;
  }

  // Each column's attribute in the shape, bound to the column's type.
  bool bindColumns(Shape& shape) {
    for (CsvColumn& column : data_.columns) {
      ShapeNode* node = shape.member(shape.root(), column.name);
      nodes_.push_back(node);
      // The schema names the attribute the column maps to, which only the
      // shape knows for a numbered name ("a b" next to "a_b"), and wins.
      if (node->declared()) {
        // The column must take over the declared type, since readField goes by the column's type
        // while the shape checks against the node's.
        column.type = node->declared();
        continue;
      }
      // The column's type binds the attribute as a declaration does.
      if (!shape.declare(*node, *column.type)) {
        error_ = shape.error();
        return false;
      }
    }
    return true;
  }

  // Second pass: every field read by its column's type and checked against
  // the shape, before the class is made (a load that fails makes nothing).
  bool measure(Shape& shape) {
    const std::vector<ShapeNode*>& nodes = nodes_;
    size_t record = 0;
    for (size_t input = 0; input < parts_.size(); ++input) {
      const Part& part = parts_[input];
      CsvReader reader(std::string_view(data_.text).substr(part.begin, part.end - part.begin),
                       part.firstLine, options_.delimiter);
      // Any status but record ends the loop without an error check: the first pass has read the
      // same text to its end without one.
      while (reader.next() == CsvReader::Status::record) {
        size_t line = reader.recordLine();
        const auto& fields = reader.fields();
        for (size_t i = 0; i < fields.size(); ++i)
          if (!fields[i].empty() && !observe(shape, *nodes[i], data_.columns[i], fields[i], line))
            return fail(input, line, error_.problem);
        ++record;
        forgetBehind(record, part.begin + reader.recordBegin());
      }
    }
    data_.text.forget(0, data_.text.size());
    return true;
  }

  // Sets only error_.problem; measure adds the file and line through fail. Two kinds of failure
  // arise for a uint8 column: "twelve" is not a number at all, while -1 is read as a signed number
  // and then refused by the shape for its range.
  bool observe(Shape& shape, ShapeNode& node, const CsvColumn& column, std::string_view field,
               size_t line) {
    std::optional<FieldValue> value = readField(*column.type, field);
    if (!value) {
      std::string expected = *column.type == ColumnType::boolean
                                 ? std::string("true, false, 1 or 0")
                                 : "a number of type " + std::string(columnTypeName(*column.type));
      error_.problem =
          "field " + column.name + ": \"" + std::string(field) + "\" is not " + expected;
      return false;
    }
    if (fitsShape(shape, node, *value, line)) return true;
    error_.problem = shape.error().problem;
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

  // Third pass: one object per record.
  bool write(const WriteNode& plan) {
    // Pointers into plan, by column. A column whose node has no slot gets null: its fields are not
    // written and it is missing from paths.
    std::vector<const zk::Slot*> slots;
    for (const CsvColumn& column : data_.columns) {
      size_t index = plan.shape->memberIndex(column.name);
      const WriteNode& node = plan.members.at(index);
      slots.push_back(node.slot ? &*node.slot : nullptr);
      if (node.slot) data_.paths.push_back(column.attribute);
    }
    Progress progress("loading " + data_.file, options_.showProgress, data_.spans.size());
    data_.records.reserve(data_.spans.size());
    zk::Store::Appender appender(store_, data_.typeNumber);
    for (size_t input = 0; input < parts_.size(); ++input) {
      const Part& part = parts_[input];
      CsvReader reader(std::string_view(data_.text).substr(part.begin, part.end - part.begin),
                       part.firstLine, options_.delimiter);
      while (reader.next() == CsvReader::Status::record) {
        size_t line = reader.recordLine();
        zpiHandle<zzObj> object = appender.append();
        bool written = !object.isEmpty();
        // Listed before its values are set, so that a refusal halfway removes this object together
        // with the earlier ones.
        if (written) data_.records.push_back(object);
        const auto& fields = reader.fields();
        // An empty field is skipped, which leaves the attribute without a value. The result of
        // readField is dereferenced unchecked because measure has already converted the same field
        // with the same type.
        for (size_t i = 0; written && i < fields.size(); ++i)
          if (!fields[i].empty() && slots[i] != nullptr)
            written = store(appender, *slots[i], *readField(*data_.columns[i].type, fields[i]));
        if (!written) {
          appender.finish();
          removeObjects(store_, data_.records.listed());
          return fail(input, line, "the store refused a value of the record");
        }
        progress.advance(data_.records.size());
        forgetBehind(data_.records.size(), part.begin + reader.recordBegin());
      }
    }
    data_.text.forget(0, data_.text.size());
    return true;
  }

  // A pass hands the text it has read back to the file cache now and then
  // (a mapped file's pages; the next pass reads them from the cache again),
  // so that a load does not hold the file besides the store.
  void forgetBehind(size_t records, size_t offset) {
    // With 20000 records a pass hands text back at records 8192 and 16384; the call after its loop
    // covers the rest.
    constexpr size_t forgetEvery = 8192;
    if (records % forgetEvery != 0) return;
    // Offsets only grow within a pass, across inputs too, so a smaller one means that reading
    // began again.
    if (offset < forgotten_) forgotten_ = 0;  // a new pass
    data_.text.forget(forgotten_, offset);
    forgotten_ = offset;
  }

  static bool store(zk::Store::Appender& object, const zk::Slot& slot, const FieldValue& value) {
    switch (value.kind) {
      case FieldValue::Kind::signedNumber:
        return object.setInteger(slot, value.signedValue);
      case FieldValue::Kind::unsignedNumber:
        return object.setUnsigned(slot, value.unsignedValue);
      case FieldValue::Kind::floating:
        return object.setFloat(slot, value.floatingValue);
      case FieldValue::Kind::boolean:
        return object.setInteger(slot, value.booleanValue ? 1 : 0);
      case FieldValue::Kind::text:
        return object.setText(slot, value.textValue);
    }
    return false;
  }

  std::vector<InputText>& inputs_;
  const LoadOptions& options_;
  zk::Store& store_;
  LoadError& error_;
  Dataset data_;
  DeclaredTypes declared_;
  // Types as the first header gave them, before the schema or inference filled them in.
  std::vector<std::optional<ColumnType>> headerTypes_;
  std::vector<Part> parts_;
  std::vector<ShapeNode*> nodes_;  // by column
  size_t forgotten_ = 0;           // where the text handed back ends
};

}  // namespace

// Converts by the kind of type, not its width: 300 for an int8 column gives a value here, and the
// shape decides whether it fits.
std::optional<FieldValue> readField(ColumnType type, std::string_view field) {
  FieldValue value;
  if (isText(type)) {
    // Text keeps its surrounding blanks; only numbers and booleans are trimmed.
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
    // from_chars also reads "nan" and "inf", so a column typed as floating accepts them, although
    // inference does not count them as numbers.
    if (!readNumber(number, value.floatingValue)) return std::nullopt;
    return value;
  }
  // Only uint64 holds numbers beyond the signed range.
  if (type == ColumnType::uint64 && !number.empty() && number[0] != '-') {
    // A number such as 18446744073709551615 needs this branch. One with a minus sign goes to the
    // signed branch instead, so that -1 is refused as out of range rather than as no number.
    value.kind = FieldValue::Kind::unsignedNumber;
    return readNumber(number, value.unsignedValue) ? std::optional(value) : std::nullopt;
  }
  value.kind = FieldValue::Kind::signedNumber;
  return readNumber(number, value.signedValue) ? std::optional(value) : std::nullopt;
}

std::optional<Dataset> loadCsv(std::vector<InputText> inputs, const LoadOptions& options,
                               zk::Store& store, LoadError& error) {
  // CsvLoad keeps references to the parameters, so it lives only for this expression.
  return CsvLoad(inputs, options, store, error).run();
}

std::optional<Dataset> loadCsv(const std::string& file, const LoadOptions& options,
                               zk::Store& store, LoadError& error) {
  std::vector<InputText> inputs(1);
  inputs[0].name = file;
  if (!readInput(inputs[0], error)) return std::nullopt;
  return loadCsv(std::move(inputs), options, store, error);
}

}  // namespace zqrtool

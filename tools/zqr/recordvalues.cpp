/*
 * Reads attribute values of records back from the kernel's store and gives names and texts for
 * them. RecordValues::make resolves each path once into a Column with a prepared query; value then
 * runs that query for one record and converts the bytes it finds by the column's type. storedPaths
 * walks a write plan down to its leaves to list paths of the same dotted and indexed form, and
 * floatingText turns a floating value into text.
 */
#include "recordvalues.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "hints.h"
#include "zkernel/store.h"
#include "zkernel/utf8.h"

namespace zqrtool {

struct RecordValues::Column {
  Column(uint32_t typeNumber, const std::string& path)
      : query(typeNumber, path.c_str(), type, isString, crossesReference, success) {}
  ztiBaseType type = ztiNone;
  bool isString = false;
  bool crossesReference = false;
  int success = 0;
  uint32_t stringLength = 0;
  // Declared last because members are initialized in this order: its constructor is handed the
  // fields above, and their default initializers would overwrite what it stored if they ran after
  // it.
  ztiQuery query;
};

// Defined here, where Column is complete, since destroying a unique_ptr to it needs the full type.
RecordValues::RecordValues(RecordValues&&) noexcept = default;
RecordValues& RecordValues::operator=(RecordValues&&) noexcept = default;
RecordValues::~RecordValues() = default;

std::optional<RecordValues> RecordValues::make(const Dataset& data,
                                               const std::vector<std::string>& paths,
                                               std::string& problem) {
  RecordValues values;
  const zk::Store& store = zk::Store::instance();
  for (const std::string& path : paths) {
    std::optional<zk::Slot> slot = store.slot(data.typeNumber, path);
    auto column = std::make_unique<Column>(data.typeNumber, path);
    // A path has to be known to the store and also resolve as a query; the first that fails ends
    // the whole call, and the columns made so far are dropped.
    if (!slot || column->success == 0) {
      problem = "no attribute \"" + path + "\" holds values";
      std::string hint = attributeHint(data, path);
      if (!hint.empty()) problem += "; " + hint;
      return std::nullopt;
    }
    column->stringLength = slot->stringLength;
    // Paths and columns grow together, so one index serves both.
    values.paths_.push_back(path);
    values.columns_.push_back(std::move(column));
  }
  return values;
}

namespace {

// Copies the bytes, so the address need not be aligned for T.
template <class T>
T read(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Wide text is converted to UTF-8; other text is copied up to its terminating zero.
std::string textOf(ztiBaseType type, const void* bytes) {
  if (type == ztiChar16) return zzUtf8String(static_cast<const char16_t*>(bytes)).head();
  if (type == ztiChar32) return zzUtf8String(static_cast<const char32_t*>(bytes)).head();
  return static_cast<const char*>(bytes);
}

}  // namespace

// The index is not checked: it must be below paths().size(). The result holds copies, so it does
// not depend on holder after the return.
std::optional<AttributeValue> RecordValues::value(size_t index, zpiHandle<zzObj> record) const {
  const Column& column = *columns_[index];
  zpiHandle<zzObj> holder;
  const void* bytes = nullptr;
  if (column.query.resolve(record, zzModeRead, holder, bytes) == 0 || bytes == nullptr)
    return std::nullopt;
  AttributeValue value;
  using Kind = AttributeValue::Kind;
  auto setSigned = [&](int64_t v) { value.kind = Kind::signedNumber, value.signedValue = v; };
  auto setUnsigned = [&](uint64_t v) {
    value.kind = Kind::unsignedNumber, value.unsignedValue = v;
  };
  // Tested before the type, so text is not taken for a number; kind is already text by default.
  if (column.stringLength > 0) {
    value.text = textOf(column.type, bytes);
    return value;
  }
  switch (column.type) {
    case ztiInt8:
      setSigned(read<int8_t>(bytes));
      break;
    case ztiInt16:
      setSigned(read<int16_t>(bytes));
      break;
    case ztiInt32:
      setSigned(read<int32_t>(bytes));
      break;
    case ztiInt64:
      setSigned(read<int64_t>(bytes));
      break;
    case ztiUInt8:
      setUnsigned(read<uint8_t>(bytes));
      break;
    case ztiUInt16:
      setUnsigned(read<uint16_t>(bytes));
      break;
    case ztiUInt32:
      setUnsigned(read<uint32_t>(bytes));
      break;
    case ztiUInt64:
      setUnsigned(read<uint64_t>(bytes));
      break;
    case ztiFloat32:
      value.kind = Kind::floating;
      value.floatingValue = read<float>(bytes);
      value.isFloat32 = true;
      break;
    case ztiFloat64:
      value.kind = Kind::floating;
      value.floatingValue = read<double>(bytes);
      break;
    case ztiBool:
      value.kind = Kind::boolean;
      value.booleanValue = read<uint8_t>(bytes) != 0;
      break;
    // A type without a case here, such as a character type whose stringLength is 0, reads as no
    // value.
    default:
      return std::nullopt;
  }
  return value;
}

namespace {

void collectPaths(const WriteNode& node, const std::string& path, std::vector<std::string>& out) {
  // A node with a slot is a leaf, and its path is complete.
  if (node.slot) {
    out.push_back(path);
    return;
  }
  for (const WriteNode& member : node.members) {
    if (!member.isStored()) continue;
    const std::string& name = member.shape->name();
    std::string memberPath = path;
    if (!memberPath.empty()) memberPath += '.';
    memberPath += name;
    collectPaths(member, memberPath, out);
  }
  // Elements that are not stored are skipped but keep their number: with only the first and third
  // stored, "tags" gives "tags[0]" and "tags[2]".
  for (size_t i = 0; i < node.elements.size(); ++i)
    if (node.elements[i].isStored())
      collectPaths(node.elements[i], path + ('[' + std::to_string(i) + ']'), out);
}

}  // namespace

std::vector<std::string> storedPaths(const WriteNode& plan) {
  std::vector<std::string> paths;
  collectPaths(plan, "", paths);
  return paths;
}

std::string floatingText(double value, bool isFloat32) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char buffer[40];
  // The cast picks the float overload: 0.1f held as a double would otherwise print as
  // 0.10000000149011612 instead of 0.1. The shortest form of a double takes at most 24 characters,
  // so the buffer suffices.
  auto written = isFloat32
                     ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value))
                     : std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the end comes from its result.
  return std::string(buffer, written.ptr);
}

}  // namespace zqrtool

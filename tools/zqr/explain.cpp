/*
 * Turns a lookup key into lines of text for the user. keyFields gathers the fields,
 * describeLookupKey writes one line for each through describeField, and describeIndexUse groups
 * their paths by what the store offers. The shared store gives the slot of a path, and the slot's
 * type decides how the raw bytes of a value are read. The type number passed in must therefore be
 * the one the key was built for.
 */
#include "explain.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "columntype.h"
#include "output.h"
#include "zkernel/store.h"

namespace zqrtool {
namespace {

const char* relationText(zzRelatOp relation) {
  switch (relation) {
    case zzLessThan:
      return "<";
    case zzLessThanEqual:
      return "<=";
    case zzEqual:
      return "==";
    case zzGreaterThan:
      return ">";
    case zzGreaterThanEqual:
      return ">=";
    default:
      return "?";
  }
}

// The bytes are copied into a T, so they need not be aligned for it. to_chars writes no
// terminator, hence the end taken from written.ptr; 40 characters hold a 64-bit integer (at most
// 20) and the shortest form of a double.
template <class T>
std::string numberText(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  char buffer[40];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

// The value of a field as the attribute's storage holds it.
std::string valueText(const zzLookupFieldBase& field, uint32_t typeNumber) {
  const void* value = field.getValue();
  if (value == nullptr) return "(no value)";
  std::optional<zk::Slot> slot = zk::Store::instance().slot(typeNumber, field.getPath());
  // The stored type wins; the type that the field itself reports counts only for a path without a
  // slot.
  auto type = slot ? slot->type : static_cast<ztiBaseType>(field.getType());
  // The plug-in keys every text as 8-bit text, whatever the attribute's width.
  bool isText =
      slot ? slot->stringLength > 0 : type == ztiChar || type == ztiChar16 || type == ztiChar32;
  // Text is settled before the switch because the type alone does not tell it: a ztiChar16 slot
  // with stringLength 0 prints as a number below, while one with stringLength 8 is quoted here.
  if (isText) {
    std::string quoted;
    appendJsonString(quoted, static_cast<const char*>(value));
    return quoted;
  }
  switch (type) {
    case ztiInt8:
      return numberText<int8_t>(value);
    case ztiUInt8:
    case ztiBool:
      return numberText<uint8_t>(value);
    case ztiInt16:
      return numberText<int16_t>(value);
    case ztiUInt16:
    case ztiChar16:
      return numberText<uint16_t>(value);
    case ztiInt32:
      return numberText<int32_t>(value);
    case ztiUInt32:
    case ztiChar32:
      return numberText<uint32_t>(value);
    case ztiInt64:
      return numberText<int64_t>(value);
    case ztiUInt64:
      return numberText<uint64_t>(value);
    case ztiFloat32:
      return numberText<float>(value);
    case ztiFloat64:
      return numberText<double>(value);
    default:
      return "(a value of base type " + std::to_string(type) + ")";
  }
}

}  // namespace

// Null fields are left out, so callers may dereference each pointer; the pointers are the key's
// own and last no longer than it does.
std::vector<const zzLookupFieldBase*> keyFields(const zzLookupKey& key) {
  std::vector<const zzLookupFieldBase*> fields;
  for (uint32_t i = 0; i < key.getNumberOfFields(); ++i)
    if (key.getField(i) != nullptr) fields.push_back(key.getField(i));
  return fields;
}

std::string describeField(const zzLookupFieldBase& field, uint32_t typeNumber) {
  return field.getPath() + " " + relationText(field.getRelatOp()) + " " +
         valueText(field, typeNumber);
}

std::string attributeTypeName(uint32_t typeNumber, std::string_view path) {
  std::optional<zk::Slot> slot = zk::Store::instance().slot(typeNumber, path);
  if (!slot) return "";
  if (slot->stringLength > 0) {
    if (slot->type == ztiChar16) return "string16";
    if (slot->type == ztiChar32) return "string32";
    return "string";
  }
  // Tries the column types by number from 0 to float64, so a type added after float64 would not be
  // found here and would print as a base type number.
  for (int i = 0; i <= static_cast<int>(ColumnType::float64); ++i)
    if (baseTypeOf(static_cast<ColumnType>(i)) == slot->type)
      return std::string(columnTypeName(static_cast<ColumnType>(i)));
  return slot->type == ztiBool ? "bool" : "base type " + std::to_string(slot->type);
}

std::string describeLookupKey(const zzLookupKey& key, uint32_t typeNumber) {
  std::vector<const zzLookupFieldBase*> fields = keyFields(key);
  if (fields.empty()) return "lookup key: no fields (every record is a candidate)\n";
  std::string text = "lookup key: " + std::to_string(fields.size()) +
                     (fields.size() == 1 ? " field\n" : " fields\n");
  for (const zzLookupFieldBase* field : fields)
    text += "  " + describeField(*field, typeNumber) + "\n";
  return text;
}

std::string describeIndexUse(const zzLookupKey& key, uint32_t typeNumber, bool served) {
  const zk::Store& store = zk::Store::instance();
  // Sets, because a range puts the same path in the key twice: "age >= 18" and "age < 65" name age
  // once. A path that has an index already is not offered again, and a path without a slot goes in
  // neither set.
  std::set<std::string> indexed, indexable;
  for (const zzLookupFieldBase* field : keyFields(key)) {
    if (store.hasIndex(typeNumber, field->getPath()))
      indexed.insert(field->getPath());
    else if (store.slot(typeNumber, field->getPath()))
      indexable.insert(field->getPath());
  }
  // With the prefix "--index " the paths age and name become "--index age, --index name", ready to
  // copy to the command line.
  auto list = [](const std::set<std::string>& paths, const char* prefix) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + (prefix + path);
    return text;
  };
  if (served && !indexed.empty())
    return "index: served by the index on " + list(indexed, "") + "\n";
  if (indexable.empty()) return "index: none can serve this predicate\n";
  return "index: none used; " + list(indexable, "--index ") + " would serve it\n";
}

}  // namespace zqrtool

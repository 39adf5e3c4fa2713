#include "schemafile.h"

#include <simdjson.h>

#include "filetext.h"
#include "namemap.h"

namespace zqrtool {
namespace {

bool isAttributePath(std::string_view path) {
  for (;;) {
    size_t dot = path.find('.');
    if (!isAttributeName(path.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    path.remove_prefix(dot + 1);
  }
}

std::string typeList() {
  std::string list;
  for (int i = 0; i <= static_cast<int>(ColumnType::string32); ++i) {
    if (!list.empty()) list += " ";
    list += columnTypeName(static_cast<ColumnType>(i));
  }
  return list;
}

}  // namespace

bool readSchemaFile(const std::string& file, DeclaredTypes& declared, LoadError& error) {
  std::string text;
  if (!readFileText(file, simdjson::SIMDJSON_PADDING, text, error)) return false;
  auto fail = [&](std::string problem) {
    error = LoadError{file, 0, std::move(problem)};
    return false;
  };
  simdjson::dom::parser parser;
  auto parsed = parser.parse(text.data(), text.size() - simdjson::SIMDJSON_PADDING, false);
  if (parsed.error() != simdjson::SUCCESS)
    return fail(std::string("malformed JSON: ") + simdjson::error_message(parsed.error()));
  simdjson::dom::object object;
  if (parsed.get(object) != simdjson::SUCCESS)
    return fail("a schema is a JSON object mapping attribute paths to types");
  for (auto [path, value] : object) {
    // A type name, or an object of the type and the data's own name, as zqr
    // schema writes it for a renamed attribute (the name is for the reader:
    // the mapping rule decides the attribute name).
    std::string_view typeName;
    simdjson::dom::object described;
    simdjson::dom::element typeValue = value;
    bool typeFound = value.get(described) != simdjson::SUCCESS ||
                     described["type"].get(typeValue) == simdjson::SUCCESS;
    if (!typeFound || typeValue.get(typeName) != simdjson::SUCCESS)
      return fail("the type of " + std::string(path) +
                  " must be a type name or {\"type\": name, \"name\": text}");
    std::optional<ColumnType> type = parseColumnType(typeName);
    if (!type)
      return fail("unknown type \"" + std::string(typeName) + "\" for " + std::string(path) +
                  " (types: " + typeList() + ")");
    if (!isAttributePath(path)) return fail("\"" + std::string(path) + "\" is no attribute path");
    if (!declared.emplace(std::string(path), *type).second)
      return fail(std::string(path) + " is declared twice");
  }
  // A path cannot be a value and hold members at once.
  for (const auto& [path, type] : declared) {
    auto next = declared.upper_bound(path);
    if (next != declared.end() && next->first.starts_with(path + "."))
      return fail(path + " is declared a value, but " + next->first + " a member of it");
  }
  return true;
}

}  // namespace zqrtool

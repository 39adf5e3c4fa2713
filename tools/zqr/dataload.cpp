#include "dataload.h"

#include <algorithm>

#include "csvloader.h"
#include "jsonloader.h"
#include "options.h"
#include "output.h"
#include "schemafile.h"

namespace zqrtool {
namespace {

bool isCsvFamily(DataFormat format) { return format != DataFormat::jsonLines; }

// One format for all inputs; nullopt, with a message printed, when an
// input's name does not tell it or the inputs disagree.
std::optional<DataFormat> formatOf(const DataOptions& options,
                                   const std::vector<std::string>& files) {
  if (!options.inputFormat.empty()) return parseDataFormat(options.inputFormat);
  std::optional<DataFormat> format;
  for (const std::string& file : files) {
    std::optional<DataFormat> named = formatOfName(file);
    if (!named) {
      complain(displayName(file) +
               ": cannot tell the format from the name; give --input-format jsonl, csv or tsv");
      return std::nullopt;
    }
    if (format && isCsvFamily(*format) != isCsvFamily(*named)) {
      complain(displayName(file) + ": the inputs of one run must all be JSON lines or all CSV");
      return std::nullopt;
    }
    if (!format) format = named;
  }
  return format;
}

std::optional<char> delimiterOf(const DataOptions& options, DataFormat format) {
  const std::string& text = options.delimiter;
  if (text.empty()) return format == DataFormat::tsv ? '\t' : ',';
  if (text == "\\t" || text == "tab") return '\t';
  if (text.size() == 1 && text[0] != '"' && text[0] != '\n' && text[0] != '\r') return text[0];
  complain("--delimiter takes one character other than a quote or a line end (or \\t)");
  return std::nullopt;
}

std::string jsonQuoted(const std::string& text) {
  std::string out;
  appendJsonString(out, text);
  return out;
}

void reportRenames(const Dataset& data) {
  std::string list;
  for (const Rename& rename : data.renames) {
    if (!list.empty()) list += ", ";
    list += jsonQuoted(rename.sourcePath) + " -> " + rename.attributePath;
  }
  complain("names of the data mapped to attribute names: " + list);
}

}  // namespace

std::optional<Dataset> loadDataInputs(const DataOptions& options, const std::string& defaultFile,
                                      zk::Store& store, bool showProgress, bool printRenames,
                                      const DeclaredTypes* stored) {
  std::vector<std::string> files = options.files;
  if (files.empty()) files.push_back(defaultFile);
  std::optional<DataFormat> format = formatOf(options, files);
  if (!format) return std::nullopt;
  std::optional<char> delimiter = delimiterOf(options, *format);
  if (!delimiter) return std::nullopt;

  LoadOptions load;
  load.showProgress = showProgress;
  load.delimiter = *delimiter;
  load.threads = options.threads;
  LoadError error;
  if (!options.schema.empty()) {
    if (!readSchemaFile(options.schema, load.declared, error)) {
      complain(error.text());
      return std::nullopt;
    }
    load.hasSchema = true;
  }
  if (stored != nullptr) {
    for (const auto& [path, type] : *stored) load.declared.insert_or_assign(path, type);
    load.hasSchema = true;
  }
  std::vector<InputText> inputs;
  for (const std::string& file : files) {
    if (file == "-" && std::count(files.begin(), files.end(), "-") > 1) {
      complain("standard input (-) can be named once");
      return std::nullopt;
    }
    inputs.push_back(InputText{file, {}});
    if (!readInput(inputs.back(), error)) {
      complain(error.text());
      return std::nullopt;
    }
  }
  std::optional<Dataset> data = isCsvFamily(*format)
                                    ? loadCsv(std::move(inputs), load, store, error)
                                    : loadJsonLines(std::move(inputs), load, store, error);
  if (!data) {
    complain(error.text());
    return std::nullopt;
  }
  if (printRenames && !data->renames.empty()) reportRenames(*data);
  for (const std::string& warning : data->warnings) complain("warning: " + warning);
  return data;
}

std::string schemaText(const Dataset& data) {
  std::string text = "{\n";
  for (size_t i = 0; i < data.schema.size(); ++i) {
    const SchemaEntry& entry = data.schema[i];
    text += "  " + jsonQuoted(entry.path) + ": ";
    std::string type = jsonQuoted(std::string(columnTypeName(entry.type)));
    std::string source = data.sourcePathOf(entry.path);
    if (source != entry.path)
      text += "{\"type\": " + type + ", \"name\": " + jsonQuoted(source) + "}";
    else
      text += type;
    text += i + 1 < data.schema.size() ? ",\n" : "\n";
  }
  return text + "}\n";
}

}  // namespace zqrtool

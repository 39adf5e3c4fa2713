/*
 * Turns the data options into a LoadPlan, reads each input's text and hands the texts to one
 * loader, which fills the store and yields a Dataset. Problems with the options are caught in
 * planLoad, before an input is read. A step that fails returns nullopt, and loadDataInputs passes
 * that on to its caller. What the user should hear goes through complain, while schemaText only
 * builds a string.
 */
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
  // A format given by option settles the matter for all inputs, so their names are not looked at.
  if (!options.inputFormat.empty()) return parseDataFormat(options.inputFormat);
  std::optional<DataFormat> format;
  for (const std::string& file : files) {
    std::optional<DataFormat> named = formatOfName(file);
    if (!named) {
      complain(displayName(file) +
               ": cannot tell the format from the name; give --input-format jsonl, csv or tsv");
      return std::nullopt;
    }
    // Families are compared, not formats, so a .csv and a .tsv input may stand together. The first
    // input's format is the one returned.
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
  // The size counts bytes, so a character that UTF-8 spells in several bytes is refused. A quote
  // or a line end already has its own meaning in CSV text and could not also part fields.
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
    // The source name is quoted because it may hold blanks or commas, which would blur the list.
    list += jsonQuoted(rename.sourcePath) + " -> " + rename.attributePath;
  }
  complain("names of the data mapped to attribute names: " + list);
}

}  // namespace

std::optional<LoadPlan> planLoad(const DataOptions& options, const std::string& defaultFile,
                                 const DeclaredTypes* stored) {
  LoadPlan plan;
  plan.files = options.files;
  if (plan.files.empty()) plan.files.push_back(defaultFile);
  std::optional<DataFormat> format = formatOf(options, plan.files);
  if (!format) return std::nullopt;
  plan.format = *format;
  std::optional<char> delimiter = delimiterOf(options, *format);
  if (!delimiter) return std::nullopt;
  plan.load.delimiter = *delimiter;
  plan.load.threads = options.threads;
  if (!options.schema.empty()) {
    LoadError error;
    if (!readSchemaFile(options.schema, plan.load.declared, error)) {
      complain(error.text());
      return std::nullopt;
    }
    // Set even when the file declares nothing, since an empty schema still counts as one given.
    plan.load.hasSchema = true;
  }
  if (stored != nullptr) {
    // Runs after the schema file is read, so the stored type wins: if the schema says int64 for a
    // path and the database holds string, the plan declares string.
    for (const auto& [path, type] : *stored) plan.load.declared.insert_or_assign(path, type);
    plan.load.hasSchema = true;
  }
  // Standard input can be read through only once; a second "-" would find it at its end.
  if (std::count(plan.files.begin(), plan.files.end(), "-") > 1) {
    complain("standard input (-) can be named once");
    return std::nullopt;
  }
  return plan;
}

std::optional<Dataset> loadTexts(std::vector<InputText> inputs, const LoadPlan& plan,
                                 zk::Store& store, LoadError& error) {
  return isCsvFamily(plan.format) ? loadCsv(std::move(inputs), plan.load, store, error)
                                  : loadJsonLines(std::move(inputs), plan.load, store, error);
}

void reportLoad(const Dataset& data, bool printRenames) {
  if (printRenames && !data.renames.empty()) reportRenames(data);
  for (const std::string& warning : data.warnings) complain("warning: " + warning);
}

std::optional<Dataset> loadDataInputs(const DataOptions& options, const std::string& defaultFile,
                                      zk::Store& store, bool showProgress, bool printRenames,
                                      const DeclaredTypes* stored, bool* readAgain) {
  std::optional<LoadPlan> plan = planLoad(options, defaultFile, stored);
  if (!plan) return std::nullopt;
  plan->load.showProgress = showProgress;
  // Asked for only when the caller passed readAgain and so can be told to repeat the load.
  plan->load.writeWhileReading = readAgain != nullptr;
  LoadError error;
  std::vector<InputText> inputs;
  for (const std::string& file : plan->files) {
    inputs.push_back(InputText{file, {}});
    if (!readInput(inputs.back(), error)) {
      complain(error.text());
      return std::nullopt;
    }
  }
  std::optional<Dataset> data = loadTexts(std::move(inputs), *plan, store, error);
  // Must come before the general failure below, which would print the error. Without a readAgain
  // pointer, the same error is reported there like any other.
  if (!data && error.readAgain && readAgain != nullptr) {
    *readAgain = true;
    return std::nullopt;
  }
  if (!data) {
    complain(error.text());
    return std::nullopt;
  }
  reportLoad(*data, printRenames);
  return data;
}

std::string schemaText(const Dataset& data) {
  std::string text = "{\n";
  for (size_t i = 0; i < data.schema.size(); ++i) {
    const SchemaEntry& entry = data.schema[i];
    text += "  " + jsonQuoted(entry.path) + ": ";
    std::string type = jsonQuoted(std::string(columnTypeName(entry.type)));
    std::string source = data.sourcePathOf(entry.path);
    // sourcePathOf gives the path itself when no rename matches, so equality means an unchanged
    // name and the short form, the type alone, is enough.
    if (source != entry.path)
      text += "{\"type\": " + type + ", \"name\": " + jsonQuoted(source) + "}";
    else
      text += type;
    // JSON allows no comma after the last member; an empty schema gives just the two braces.
    text += i + 1 < data.schema.size() ? ",\n" : "\n";
  }
  return text + "}\n";
}

}  // namespace zqrtool

/*
 * Runs the tool's loading and schema inference in an emptied store and turns their complaints into
 * one exception. Both entry points refuse an empty file list, collect complaints while the tool
 * works, and hand them to failWith() when it returns nothing. The store is emptied again
 * afterwards, so results are plain values copied out before that.
 */
#include "loading.h"

#include <charconv>

#include "attachment.h"
#include "databasecommands.h"
#include "dataload.h"
#include "errors.h"
#include "options.h"
#include "zkernel/store.h"

namespace zqrpy {
namespace {

// The tool's complaints as one DataFailure; a complaint that starts with an
// input's name and a line number ("people.jsonl:12: ...") says where.
[[noreturn]] void failWith(const zqrtool::ComplaintCollector& collector,
                           const std::vector<std::string>& files) {
  std::string message;
  for (const std::string& complaint : collector.complaints())
    message += (message.empty() ? "" : "\n") + complaint;
  if (message.empty()) message = "the data could not be loaded";
  // All complaints go into the message, but only the first one decides which file and line are
  // reported.
  const std::string& first = collector.complaints().empty() ? message : collector.complaints()[0];
  for (const std::string& file : files) {
    if (!first.starts_with(file + ":")) continue;
    size_t line = 0;
    const char* digits = first.data() + file.size() + 1;
    auto [end, error] = std::from_chars(digits, first.data() + first.size(), line);
    bool numbered = error == std::errc() && end != digits && *end == ':';
    throw DataFailure(message, file, numbered ? line : 0);
  }
  throw DataFailure(message, "", 0);
}

zqrtool::DataOptions dataOptions(const std::vector<std::string>& files,
                                 const std::string& schemaFile) {
  zqrtool::DataOptions options;
  options.files = files;
  options.schema = schemaFile;
  return options;
}

}  // namespace

size_t loadDatabase(const std::string& path, const std::vector<std::string>& files,
                    const std::string& schemaFile, const std::vector<std::string>& indexes) {
  // Tested before withEmptyStore(), which would detach the current database for nothing.
  if (files.empty()) throw Failure("no data files given");
  return Attachment::instance().withEmptyStore([&] {
    // The collector is not passed to the loader, so it must exist before the loading starts.
    zqrtool::ComplaintCollector collector;
    std::optional<zqrtool::LoadCounts> counts =
        zqrtool::loadDatabase(path, dataOptions(files, schemaFile), indexes, false);
    if (!counts) failWith(collector, files);
    return counts->added;
  });
}

std::vector<std::pair<std::string, std::string>> inferSchema(const std::vector<std::string>& files,
                                                             const std::string& schemaFile) {
  if (files.empty()) throw Failure("no data files given");
  return Attachment::instance().withEmptyStore([&] {
    zqrtool::ComplaintCollector collector;
    std::optional<zqrtool::Dataset> data = zqrtool::loadDataInputs(
        dataOptions(files, schemaFile), "", zk::Store::instance(), false, false, nullptr);
    if (!data) failWith(collector, files);
    std::vector<std::pair<std::string, std::string>> schema;
    // The names are copied because the data set ends with this lambda.
    for (const zqrtool::SchemaEntry& entry : data->schema)
      schema.emplace_back(data->sourcePathOf(entry.path),
                          std::string(zqrtool::columnTypeName(entry.type)));
    return schema;
  });
}

}  // namespace zqrpy

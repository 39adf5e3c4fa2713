#include "dataset.h"

namespace zqrtool {

std::optional<DataFormat> formatOfFile(std::string_view file) {
  auto endsWith = [&](std::string_view suffix) {
    return file.size() >= suffix.size() && file.substr(file.size() - suffix.size()) == suffix;
  };
  if (endsWith(".jsonl") || endsWith(".ndjson") || endsWith(".json")) return DataFormat::jsonLines;
  if (endsWith(".csv")) return DataFormat::csv;
  return std::nullopt;
}

}  // namespace zqrtool

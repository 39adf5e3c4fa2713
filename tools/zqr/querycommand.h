// zqr query: the records that qualify, written in the chosen format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output.h"
#include "session.h"

namespace zqrtool {

struct QuerySettings {
  OutputFormat format = OutputFormat::jsonLines;
  std::vector<std::string> fields;  // attribute paths to write; empty: the whole record
  std::optional<size_t> limit;
  bool stats = false;
  unsigned threads = 1;
  bool exitStatus = false;
};

int runQuery(Session& session, const std::string& predicate, const QuerySettings& settings);

// "id, address.city" as paths; nullopt (having complained) for an empty entry.
std::optional<std::vector<std::string>> parseFieldList(std::string_view list);

// The format's name, as --format takes it.
std::optional<OutputFormat> queryFormat(std::string_view name);

}  // namespace zqrtool

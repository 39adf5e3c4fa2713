// zqr explain: the parsed tree, the lookup key the plug-in built from it, and
// the index that serves the key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session.h"

namespace zqrtool {

enum class ExplainFormat {
  dump,  // the plug-in's own tree dump
  tree,  // one node a line, indented, reading like the predicate
  dot,   // a Graphviz graph
};

std::optional<ExplainFormat> parseExplainFormat(std::string_view name);

// What explain shows for the predicate over the data; nullopt with problem
// set when the plug-in rejects the predicate (problem is its message) or its
// dump cannot be read (problem starts "cannot read").
std::optional<std::string> explainText(const Dataset& data, const zqrUserOperatorSet* operators,
                                       const std::string& predicate, ExplainFormat format,
                                       std::string& problem);

int runExplain(Session& session, const std::string& predicate, ExplainFormat format);

}  // namespace zqrtool

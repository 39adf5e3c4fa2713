// How a rejected predicate is shown: the plug-in's message (with the byte
// offset it names), then the line of the predicate that holds the offending
// token (after "line N:" when the predicate has several lines), then a caret
// under the token's first character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zqrtool {

// The byte offset of a message "... (at character N)", if it names one.
std::optional<size_t> rejectedOffset(std::string_view message);

std::string renderRejection(std::string_view message, std::string_view predicate);

}  // namespace zqrtool

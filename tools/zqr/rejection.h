// How a rejected predicate is shown: the plug-in's message, then the line of
// the predicate that holds the position the message names, then a caret
// under that character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zqrtool {

// The byte offset of a message "... (at character N)", if it names one.
std::optional<size_t> rejectedOffset(std::string_view message);

std::string renderRejection(std::string_view message, std::string_view predicate);

}  // namespace zqrtool

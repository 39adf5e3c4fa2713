// Hints for a path that names no attribute of the data: the closest names
// the data has, or the length of the array that the path reaches past.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"

namespace zqrtool {

// "did you mean \"address\"?", "tags has 2 elements, tags[0] to tags[1]", or
// "" when there is nothing close.
std::string attributeHint(const Dataset& data, std::string_view path);

// The line that follows the caret display of a rejected predicate: for an
// unknown attribute at the reported position, what the data has instead; ""
// when the rejection is of another kind or there is nothing to add.
std::string rejectionHint(const Dataset& data, std::string_view message,
                          std::string_view predicate);

// The names among candidates closest to name (at most three), if any is
// close enough to be a likely misspelling.
std::vector<std::string> closestNames(std::string_view name,
                                      const std::vector<std::string>& candidates);

}  // namespace zqrtool

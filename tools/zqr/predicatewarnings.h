// What check warns about: predicates that the parse accepts but that can only
// ever be unknown or false (or, negated, true) for every record, such as a
// regular-expression match between numbers, or a pattern that is no valid
// regular expression (=~ then matches nothing, where =~~ refuses it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "treedump.h"

namespace zqrtool {

std::vector<std::string> predicateWarnings(const DumpNode& root, uint32_t typeNumber);

}  // namespace zqrtool

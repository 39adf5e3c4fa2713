// What check and query warn about: predicates that the parse accepts but that can only
// ever be unknown or false (or, negated, true) for every record, such as a
// regular-expression match between numbers, or a pattern that is no valid
// regular expression (=~ then matches nothing, where =~~ refuses it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session.h"
#include "treedump.h"

namespace zqrtool {

std::vector<std::string> predicateWarnings(const DumpNode& root, uint32_t typeNumber);

// Prints each warning about an accepted predicate once on standard error
// ("zqr: warning: ..."), never among the results.
void warnAboutPredicate(Session& session, const std::string& predicate);

}  // namespace zqrtool

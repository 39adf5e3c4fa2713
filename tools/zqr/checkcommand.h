// zqr check: whether the predicate parses against the class of the data.
#pragma once

#include <string>

#include "session.h"

namespace zqrtool {

int runCheck(Session& session, const std::string& predicate);

}  // namespace zqrtool

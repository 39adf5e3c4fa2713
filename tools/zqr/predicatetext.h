// Where the predicate comes from: the command line, a file, or standard input.
#pragma once

#include <string>

#include "options.h"

namespace zqrtool {

// The predicate the options name, without the line end that ends a file; false
// (having complained) when it cannot be read or holds a NUL byte.
bool readPredicate(const Options& options, std::string& predicate);

}  // namespace zqrtool

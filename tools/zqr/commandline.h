// The command line: zqr's options, its commands, their help with examples.
#pragma once

#include <optional>

#include "options.h"

namespace zqrtool {

// Fills options from the arguments.  An exit status when the run ends here:
// help or version printed (0), or a usage error reported (2).
std::optional<int> parseCommandLine(int argc, char** argv, Options& options);

}  // namespace zqrtool

// zqr schema: the schema of the data, in the --schema file's form, for the
// user to edit and pass back with --schema.
#pragma once

#include "options.h"

namespace zqrtool {

int runSchema(const Options& options);

}  // namespace zqrtool

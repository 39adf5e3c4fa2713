// Loads a file of JSON lines (one object per line) into the kernel's store:
// a first pass settles the attributes' types over all records, a second
// writes each record as one object through the resolved slots.
#pragma once

#include <optional>
#include <string>

#include "dataset.h"
#include "loaderror.h"
#include "zkernel/store.h"

namespace zqrtool {

// Loads nothing and answers nullopt, with error naming the line and the
// problem, when a record is not valid JSON, not an object, or contradicts
// another record or the declared types.
std::optional<Dataset> loadJsonLines(const std::string& file, const LoadOptions& options,
                                     zk::Store& store, LoadError& error);

}  // namespace zqrtool

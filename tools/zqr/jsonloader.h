// Loads JSON lines (one object per line) into the kernel's store.  Each
// record is parsed once: what it holds settles the attributes' types (over
// all records of all inputs) and its values go to a log, which is written
// into the store once the classes are defined.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dataset.h"
#include "input.h"
#include "loaderror.h"
#include "zkernel/store.h"

namespace zqrtool {

// Loads nothing and answers nullopt, with error naming the input, the line
// and the problem, when a record is not valid JSON, not an object, or
// contradicts another record or the declared types.
std::optional<Dataset> loadJsonLines(std::vector<InputText> inputs, const LoadOptions& options,
                                     zk::Store& store, LoadError& error);

// The same for one file.
std::optional<Dataset> loadJsonLines(const std::string& file, const LoadOptions& options,
                                     zk::Store& store, LoadError& error);

}  // namespace zqrtool

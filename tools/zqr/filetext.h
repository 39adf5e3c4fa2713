// Helpers the data loaders share.
#pragma once

#include <string>
#include <vector>

#include "loaderror.h"
#include "zkernel/store.h"

namespace zqrtool {

// Reads a whole file into text, followed by padding zero bytes that parsers
// may read past the end.  False with error set when it cannot be read.
bool readFileText(const std::string& file, size_t padding, std::string& text, LoadError& error);

// base, or base followed by the first number that the store has no class of.
std::string unusedClassName(const zk::Store& store, const std::string& base);

// Takes back the objects of a load that failed half-way.
void removeObjects(zk::Store& store, std::vector<zpiHandle<zzObj>>& objects);

}  // namespace zqrtool

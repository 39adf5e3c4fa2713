// What the tool tells about a predicate besides its answers: the lookup key
// that the plug-in built from it, and which index serves the key.
#pragma once

#include <cstdint>
#include <string>

#include "zkernel/lookupkey.h"

namespace zqrtool {

// One line per field: "age >= 18", "name < \"ac\"", the value decoded by the
// storage type of the attribute.
std::string describeLookupKey(const zzLookupKey& key, uint32_t typeNumber);

// Which index serves the key, or which --index would.
std::string describeIndexUse(const zzLookupKey& key, uint32_t typeNumber, bool served);

}  // namespace zqrtool

// What the tool tells about a predicate besides its answers: the lookup key
// that the plug-in built from it, and which index serves the key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zkernel/lookupkey.h"

namespace zqrtool {

// One line per field: "age >= 18", "name < \"ac\"", the value decoded by the
// storage type of the attribute.
std::string describeLookupKey(const zzLookupKey& key, uint32_t typeNumber);

// The key's fields, in order.
std::vector<const zzLookupFieldBase*> keyFields(const zzLookupKey& key);

// "age >= 18": one field of a key.
std::string describeField(const zzLookupFieldBase& field, uint32_t typeNumber);

// The storage type of a leaf attribute as a schema names it ("int64",
// "string"), or "" when the path names none.
std::string attributeTypeName(uint32_t typeNumber, std::string_view path);

// Which index serves the key, or which --index would.
std::string describeIndexUse(const zzLookupKey& key, uint32_t typeNumber, bool served);

}  // namespace zqrtool

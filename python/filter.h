// zqr.filter's native part: a JSON lines file of records qualified by a
// predicate in a store of their own, then taken back out of the store.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zqrpy {

// The numbers of the qualifying records, ascending.  schemaFile names a
// --schema file, or is empty.  Throws PredicateFailure or DataFailure.
std::vector<uint32_t> filterFile(const std::string& file, const std::string& predicate,
                                 const std::string& schemaFile);

}  // namespace zqrpy

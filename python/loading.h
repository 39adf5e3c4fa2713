// zqr.load and the schema inference of zqr.dask.partition: the tool's own
// loading, with its complaints turned into DataFailure.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zqrpy {

// Creates the database at path or appends to it in one transaction, as
// `zqr load` does; returns the records added.  schemaFile may be empty.
size_t loadDatabase(const std::string& path, const std::vector<std::string>& files,
                    const std::string& schemaFile, const std::vector<std::string>& indexes);

// The schema the loader infers over all files, as a --schema file holds it:
// the data's names and their type names, in the data's order.
std::vector<std::pair<std::string, std::string>> inferSchema(const std::vector<std::string>& files,
                                                             const std::string& schemaFile);

}  // namespace zqrpy

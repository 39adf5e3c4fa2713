// The database commands: zqr load (create a database from data inputs or
// append to one, in one transaction), zqr index (add an index) and zqr info
// (what a database holds).  Queries read a database with --db.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "dataload.h"

namespace zqrtool {

struct LoadCounts {
  size_t added = 0;  // records this load added
  size_t total = 0;  // records the database holds now
};

// Loads the inputs into the database at path, creating it or appending to it
// in one transaction, and builds the indexes named; nullopt (having
// complained, the file unchanged) when something does not fit or fails.
std::optional<LoadCounts> loadDatabase(const std::string& path, const DataOptions& data,
                                       const std::vector<std::string>& indexes, bool progress);

// Runs the command when argv names one of these; nullopt otherwise.
std::optional<int> runDatabaseCommand(int argc, char** argv);

}  // namespace zqrtool

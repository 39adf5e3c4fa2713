// The database commands: zqr load (create a database from data inputs or
// append to one, in one transaction), zqr index (add an index) and zqr info
// (what a database holds).  Queries read a database with --db.
#pragma once

#include <optional>

namespace zqrtool {

// Runs the command when argv names one of these; nullopt otherwise.
std::optional<int> runDatabaseCommand(int argc, char** argv);

}  // namespace zqrtool

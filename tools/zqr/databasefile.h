// A data set kept in a database file: what the tool stores beside the
// kernel's classes (which class holds the records, the attribute paths in the
// data's order, their declared types, the names the mapping rule changed),
// and the data set read back from an attached database.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dataset.h"
#include "zkernel/database.h"

namespace zqrtool {

// The tool's blob for a data set.
std::string databaseBlob(const Dataset& data);

// The data set of an attached database: its records are the objects of the
// class the blob names.  nullopt with problem set when the blob is not the
// tool's.
std::optional<Dataset> datasetOfDatabase(const zk::Database& database, std::string& problem);

// Opens a database for reading and attaches it; null (having complained)
// when that fails.
std::unique_ptr<zk::Database> openDatabaseForReading(const std::string& path,
                                                     std::optional<Dataset>& data);

}  // namespace zqrtool

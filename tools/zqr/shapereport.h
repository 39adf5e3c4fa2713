// What a settled Shape tells the user besides the classes: the schema it
// amounts to, the names the mapping rule changed, schema paths that no
// record held, and attribute paths too long for a predicate to name.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dataset.h"
#include "shape.h"

namespace zqrtool {

// The stored leaves as a --schema file would declare them, in the order the
// data first showed them; an array's path stands for its elements.
std::vector<SchemaEntry> schemaOf(const Shape& shape);

// Every name that the mapping rule changed, as full paths of the data and of
// the attributes.
std::vector<Rename> renamesOf(const Shape& shape);

// Declared paths that no name of the data matched.
std::vector<std::string> unmatchedDeclarations(const Shape& shape);

// Stored attribute paths longer than a predicate's name token can be.
std::vector<std::string> unnameablePaths(const Shape& shape);

// The first stored attribute whose type no declaration fixed (one the
// records' values settled) or that is an array (whose length the records
// settle), as the problem of the line that first showed it; nullopt when the
// declarations alone make the class.
std::optional<LoadError> undeclaredAttribute(const Shape& shape);

}  // namespace zqrtool

// The --schema file: a JSON object mapping attribute paths to type names,
// {"age": "uint8", "address.zip": "string", "tags": "string16"}.
#pragma once

#include <string>

#include "loaderror.h"
#include "shape.h"

namespace zqrtool {

// False with error set when the file cannot be read, is not such an object,
// names an unknown type, or a path that is no attribute path (or lies inside
// another declared path).
bool readSchemaFile(const std::string& file, DeclaredTypes& declared, LoadError& error);

}  // namespace zqrtool

/*
 * Translates names between the data and its attributes by searching the renames in order; the
 * first match wins, and a name without one comes back unchanged.
 */
#include "dataset.h"

namespace zqrtool {

std::string Dataset::attributePathOf(std::string_view sourcePath) const {
  for (const Rename& rename : renames)
    if (rename.sourcePath == sourcePath) return rename.attributePath;
  return std::string(sourcePath);
}

std::string Dataset::sourcePathOf(std::string_view attributePath) const {
  for (const Rename& rename : renames)
    if (rename.attributePath == attributePath) return rename.sourcePath;
  return std::string(attributePath);
}

}  // namespace zqrtool

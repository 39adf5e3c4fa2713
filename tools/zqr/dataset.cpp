#include "dataset.h"

#include <algorithm>

namespace zqrtool {

uint32_t Dataset::inputOf(size_t record) const {
  // The last input that begins at or before the record (an empty input
  // begins where the next one does, and holds none).
  const auto after = std::upper_bound(inputBegins.begin(), inputBegins.end(), spans[record].begin);
  return after == inputBegins.begin() ? 0 : static_cast<uint32_t>(after - inputBegins.begin() - 1);
}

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

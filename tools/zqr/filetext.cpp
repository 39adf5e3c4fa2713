/*
 * Shared steps of the loaders: reading a file whole, finding a free class name, and undoing a
 * partial load.
 */
#include "filetext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zqrtool {

bool readFileText(const std::string& file, size_t padding, std::string& text, LoadError& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> stream(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!stream) {
    error = LoadError{file, 0, std::strerror(errno)};
    return false;
  }
  text.clear();
  char buffer[1 << 16];
  for (;;) {
    size_t got = std::fread(buffer, 1, sizeof buffer, stream.get());
    text.append(buffer, got);
    // A short read means the end or an error, which ferror tells apart below; a file of exactly
    // 65536 bytes takes a second read that returns 0.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(stream.get())) {
    error = LoadError{file, 0, "cannot be read"};
    return false;
  }
  text.append(padding, '\0');
  return true;
}

std::string unusedClassName(const zk::Store& store, const std::string& base) {
  if (store.classNamed(base) == 0) return base;
  // With "Row" and "Row2" taken, the result is "Row3"; no "Row1" is tried.
  for (unsigned n = 2;; ++n) {
    std::string name = base + std::to_string(n);
    if (store.classNamed(name) == 0) return name;
  }
}

void removeObjects(zk::Store& store, std::vector<zpiHandle<zzObj>>& objects) {
  for (zpiHandle<zzObj> object : objects) store.removeObject(object);
  // Emptied so that a second call cannot remove the same objects again.
  objects.clear();
}

}  // namespace zqrtool

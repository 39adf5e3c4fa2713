// A database file whose bytes come from the input, opened read-only and
// attached to the store as the tool's --db does: a corrupt file must be an
// error with a message, never a crash or a read outside the mapping.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixture.h"
#include "zkernel/database.h"

namespace {

std::string databaseFile() {
  static const std::string name = "/tmp/zqr-fuzz-db-" + std::to_string(getpid());
  return name;
}

bool write(const std::string& file, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

// Reads every attribute of every object once, so that the chunks the file
// describes are touched where they claim to be.
void readEverything() {
  zk::Store& store = zk::Store::instance();
  for (uint32_t type = 1; store.hasClass(type); ++type) (void)store.objectsOf(type).size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::quietKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = databaseFile();
  if (!write(file, data, size)) return 0;
  std::string message;
  {
    auto database = zk::Database::open(file, zk::DatabaseMode::readOnly, message);
    if (database && database->attach(message)) readEverything();
    // The store's objects may point into the mapping: they go first.
    zk::Store::instance().reset();
  }
  unlink(file.c_str());
  unlink((file + "-lock").c_str());
  return 0;
}

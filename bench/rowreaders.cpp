#include "rowreaders.h"

#include <stdexcept>
#include <string>

namespace bench {
namespace {

std::unique_ptr<ztiQuery> resolvePath(uint32_t typeNumber, const char* path) {
  ztiBaseType type = ztiNone;
  bool text = false, crossesReference = false;
  int success = 0;
  auto query = std::make_unique<ztiQuery>(typeNumber, path, type, text, crossesReference, success);
  if (success == 0) throw std::runtime_error(std::string("the store cannot resolve ") + path);
  return query;
}

}  // namespace

StoreAttributes::StoreAttributes(uint32_t typeNumber)
    : age_(resolvePath(typeNumber, "age")),
      price_(resolvePath(typeNumber, "price")),
      tax_(resolvePath(typeNumber, "tax")),
      name_(resolvePath(typeNumber, "name")),
      score_(resolvePath(typeNumber, "score")) {}

}  // namespace bench

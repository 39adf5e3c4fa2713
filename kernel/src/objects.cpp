#include "zkernel/objects.h"

#include <cstdio>
#include <cstring>

#include "storeimpl.h"

ztiQuery::ztiQuery(uint32_t typeNumber, const char* path, ztiBaseType& baseType, bool& stringFlag,
                   bool& secondFlag, int& success)
    : resolved_(new zk::ResolvedPath(zk::resolvePath(typeNumber, path ? path : ""))) {
  baseType = resolved_->ok ? resolved_->baseType : ztiNone;
  stringFlag = resolved_->ok && resolved_->stringFlag;
  secondFlag = resolved_->ok && resolved_->crossesReference;
  success = resolved_->ok ? 1 : 0;
}

ztiQuery::~ztiQuery() { delete resolved_; }

int ztiQuery::resolve(zpiHandle<zzObj>& object, zzMode, zpiHandle<zzObj>& holder,
                      const void*& valuePointer) const {
  holder.reset();
  valuePointer = nullptr;
  const zk::ResolvedPath& path = *resolved_;
  const zzObj* current = object.get();
  if (!path.ok || current == nullptr || current->removed ||
      current->classSerial != path.classSerial)
    return 0;
  for (const zk::PathHop& hop : path.hops) {
    if (!zk::hasValue(current, hop.presenceBit)) return 0;
    uint64_t id = 0;
    std::memcpy(&id, current->bytes + hop.offset, sizeof id);
    current = zk::objectById(id);
    if (current == nullptr || current->classSerial != hop.targetSerial) return 0;
  }
  // The handle designates a kernel object that readers never change.
  holder.reset(const_cast<zzObj*>(current));
  if (zk::hasValue(current, path.presenceBit)) valuePointer = current->bytes + path.offset;
  return 1;
}

void ztiQuery::dump() const { std::fputs(resolved_->description.c_str(), stdout); }

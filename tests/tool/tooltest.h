// Shared by the tool's loader tests: reading attribute values back from the
// kernel's store.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratchdir.h"
#include "zkernel/store.h"

namespace tooltest {

// The bytes of an attribute of object, or null when it has no value.
inline const void* attributeBytes(uint32_t typeNumber, zpiHandle<zzObj> object,
                                  const std::string& path) {
  ztiBaseType type;
  bool stringFlag = false, crossesReference = false;
  int success = 0;
  ztiQuery query(typeNumber, path.c_str(), type, stringFlag, crossesReference, success);
  EXPECT_NE(success, 0) << path;
  zpiHandle<zzObj> holder;
  const void* value = nullptr;
  if (success == 0 || query.resolve(object, zzModeRead, holder, value) == 0) return nullptr;
  return value;
}

template <class T>
T attribute(uint32_t typeNumber, zpiHandle<zzObj> object, const std::string& path) {
  T value{};
  const void* bytes = attributeBytes(typeNumber, object, path);
  EXPECT_NE(bytes, nullptr) << path << " has no value";
  if (bytes != nullptr) std::memcpy(&value, bytes, sizeof value);
  return value;
}

inline std::string text(uint32_t typeNumber, zpiHandle<zzObj> object, const std::string& path) {
  const void* bytes = attributeBytes(typeNumber, object, path);
  EXPECT_NE(bytes, nullptr) << path << " has no value";
  return bytes != nullptr ? std::string(static_cast<const char*>(bytes)) : std::string();
}

}  // namespace tooltest

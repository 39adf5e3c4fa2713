// UTF-8 texts made from 16-bit and 32-bit texts.
#pragma once

#include <string>

#include "zkernel/export.h"

// Invalid input (lone surrogates, code points above U+10FFFF) becomes U+FFFD.
class ZK_EXPORT zzUtf8String {
 public:
  zzUtf8String() = default;
  explicit zzUtf8String(const char16_t* text);
  explicit zzUtf8String(const char32_t* text);
  zzUtf8String& operator=(const char16_t* text);
  // The NUL-terminated UTF-8 bytes; valid while the string lives unchanged.
  const char* head() const { return bytes.c_str(); }

 private:
  std::string bytes;
};

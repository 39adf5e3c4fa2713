// UTF-8 texts made from 16-bit and 32-bit texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zkernel/export.h"

// Invalid input (lone surrogates, code points above U+10FFFF) becomes U+FFFD.
class ZK_EXPORT zzUtf8String {
 public:
  zzUtf8String() = default;
  explicit zzUtf8String(const char16_t* text);
  explicit zzUtf8String(const char32_t* text);
  // Reuse the buffer: converting texts no longer than one before allocates nothing.
  zzUtf8String& operator=(const char16_t* text);
  zzUtf8String& operator=(const char32_t* text);
  // The NUL-terminated UTF-8 bytes; valid while the string lives unchanged.
  const char* head() const { return bytes.c_str(); }

 private:
  std::string bytes;
};

namespace zk {
// Reads one code point of strict UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF) at i and steps past it; false, with i unchanged,
// when there is none (also at or past the end).
ZK_EXPORT bool nextCodePoint(std::string_view text, size_t& i, char32_t& code);
ZK_EXPORT bool isValidUtf8(std::string_view text);
}  // namespace zk

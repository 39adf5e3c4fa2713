// UTF-8 texts made from 16-bit and 32-bit texts.
#include "zkernel/utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void appendUtf8(std::string& out, char32_t c) {
  if (c > kMaxCodePoint || isSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Both conversions write into out, reusing its buffer: a reader converting
// one text per object allocates only while its texts still grow.
void fromUtf16(const char16_t* text, std::string& out) {
  out.clear();
  if (text == nullptr) return;
  for (const char16_t* p = text; *p != 0; ++p) {
    const char32_t unit = *p;
    if (isHighSurrogate(unit) && isLowSurrogate(p[1])) {
      const char32_t low = *++p;
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      appendUtf8(out, unit);  // a lone surrogate becomes the replacement
    }
  }
}

void fromUtf32(const char32_t* text, std::string& out) {
  out.clear();
  if (text == nullptr) return;
  for (const char32_t* p = text; *p != 0; ++p) appendUtf8(out, *p);
}

}  // namespace

zzUtf8String::zzUtf8String(const char16_t* text) { fromUtf16(text, bytes); }

zzUtf8String::zzUtf8String(const char32_t* text) { fromUtf32(text, bytes); }

zzUtf8String& zzUtf8String::operator=(const char16_t* text) {
  fromUtf16(text, bytes);
  return *this;
}

zzUtf8String& zzUtf8String::operator=(const char32_t* text) {
  fromUtf32(text, bytes);
  return *this;
}

namespace zk {

// Reads one code point of strict UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF) at i and steps past it; false when there is none.
bool nextCodePoint(std::string_view text, size_t& i, char32_t& code) {
  if (i >= text.size()) return false;
  auto byte = static_cast<unsigned char>(text[i]);
  size_t length = byte < 0x80           ? 1
                  : (byte >> 5) == 0x06 ? 2
                  : (byte >> 4) == 0x0E ? 3
                  : (byte >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || i + length > text.size()) return false;
  code = length == 1 ? byte : byte & (0x7FU >> length);
  for (size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    code = (code << 6) | (next & 0x3FU);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return false;
  i += length;
  return true;
}

bool isValidUtf8(std::string_view text) {
  char32_t code = 0;
  for (size_t i = 0; i < text.size();)
    if (!nextCodePoint(text, i, code)) return false;
  return true;
}

}  // namespace zk

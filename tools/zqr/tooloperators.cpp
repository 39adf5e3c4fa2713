#include "tooloperators.h"

#include <cstdint>
#include <cstring>

#include "qr/tree/value.h"

namespace zqrtool {
namespace {

// The zqrDataType codes of the three string kinds, as the operators receive them.
constexpr int32_t string8 = zqrString;
constexpr int32_t string16 = zqrString16;
constexpr int32_t string32 = zqrString32;

// Walks a NUL-terminated text of 8-bit (UTF-8), 16-bit (UTF-16) or 32-bit
// characters code point by code point, so that texts of different widths
// compare.  Bytes that are not valid UTF-8 stand for themselves.
class CodePoints {
 public:
  CodePoints(const void* text, int32_t type) : text_(text), type_(type) { decode(); }

  bool atEnd() const { return current_ == 0; }
  char32_t current() const { return current_; }
  void advance() {
    position_ += width_;
    decode();
  }

 private:
  void decode() {
    if (type_ == string8) return decodeUtf8(static_cast<const unsigned char*>(text_) + position_);
    if (type_ == string16) return decodeUtf16(static_cast<const char16_t*>(text_) + position_);
    current_ = static_cast<const char32_t*>(text_)[position_];
    width_ = 1;
  }

  void decodeUtf8(const unsigned char* at) {
    width_ = 1;
    current_ = at[0];
    size_t length = at[0] < 0x80         ? 1
                    : (at[0] >> 5) == 6  ? 2
                    : (at[0] >> 4) == 14 ? 3
                    : (at[0] >> 3) == 30 ? 4
                                         : 0;
    if (length <= 1) return;
    char32_t code = at[0] & (0x7FU >> length);
    for (size_t i = 1; i < length; ++i) {
      if ((at[i] & 0xC0) != 0x80) return;  // the NUL ends a cut-off sequence here too
      code = (code << 6) | (at[i] & 0x3FU);
    }
    current_ = code;
    width_ = length;
  }

  void decodeUtf16(const char16_t* at) {
    current_ = at[0];
    width_ = 1;
    if (at[0] >= 0xD800 && at[0] <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      current_ = 0x10000 + ((char32_t{at[0]} - 0xD800) << 10) + (char32_t{at[1]} - 0xDC00);
      width_ = 2;
    }
  }

  const void* text_;
  int32_t type_;
  size_t position_ = 0;  // in characters of the text's width
  size_t width_ = 1;
  char32_t current_ = 0;
};

bool isText(const void* value, int32_t type) {
  return value != nullptr && (type == string8 || type == string16 || type == string32);
}

// Whether prefix stands at text; text is left after it.
bool matchAt(CodePoints& text, CodePoints prefix) {
  for (; !prefix.atEnd(); prefix.advance(), text.advance())
    if (text.atEnd() || text.current() != prefix.current()) return false;
  return true;
}

}  // namespace

bool startsWithText(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  if (!isText(left, leftType) || !isText(right, rightType)) return false;
  CodePoints text(left, leftType);
  return matchAt(text, CodePoints(right, rightType));
}

bool containsText(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  if (!isText(left, leftType) || !isText(right, rightType)) return false;
  CodePoints part(right, rightType);
  for (CodePoints start(left, leftType);; start.advance()) {
    CodePoints text = start;
    if (matchAt(text, part)) return true;
    if (start.atEnd()) return false;
  }
}

bool endsWithText(const void* left, const void* right, int32_t leftType, int32_t rightType) {
  if (!isText(left, leftType) || !isText(right, rightType)) return false;
  CodePoints part(right, rightType);
  for (CodePoints start(left, leftType);; start.advance()) {
    CodePoints text = start;
    if (matchAt(text, part) && text.atEnd()) return true;
    if (start.atEnd()) return false;
  }
}

bool registerToolOperators(zqrUserOperatorSet& set) {
  return set.registerOperator("contains", containsText) == 1 &&
         set.registerOperator("startswith", startsWithText) == 1 &&
         set.registerOperator("endswith", endsWithText) == 1;
}

}  // namespace zqrtool

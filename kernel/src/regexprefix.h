// The literal text that every whole-text match of a pattern begins with,
// gathered while the pattern is read.  A text that does not begin with it
// cannot match, which a byte comparison tells far sooner than the matcher;
// the batch evaluation and the index lookups ask for it for the same reason.
#pragma once

#include <cstddef>
#include <string>

namespace zk {

class RegexPrefix {
 public:
  // A character that the pattern requires at this point.
  void literal(unsigned char c) {
    if (open_) {
      text_ += static_cast<char>(c);
      lastIsLiteral_ = true;
    }
  }
  // A repetition of what came before ('*', '?', '+', an interval): nothing
  // after it is fixed, and the character itself is dropped even for '+',
  // since a further repetition may follow ("a+*" matches the empty text).
  void repetition() {
    if (open_ && lastIsLiteral_) text_.pop_back();
    close();
  }
  // Anything that is not one fixed character (a group, a bracket, '.', an
  // anchor) ends the prefix.
  void close() { open_ = false; }
  // An alternation outside every group lets the pattern match texts that
  // share no prefix (ab|cd matches cd).
  void topLevelAlternation() {
    text_.clear();
    close();
  }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool open_ = true;
  bool lastIsLiteral_ = false;
};

}  // namespace zk

// The bytes of a data input or of a data set: owned in memory, or a regular
// file mapped read-only.  A mapped file costs the process no memory of its
// own: its pages are the system's file cache, read on first touch, and a
// loader hands back those it has read (forget), so that a load does not hold
// the whole file besides the store.  Record texts shown later are read from
// the cache again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zqrtool {

class TextBytes {
 public:
  TextBytes() = default;
  TextBytes(std::string text) : owned_(std::move(text)), size_(owned_.size()) {}  // NOLINT
  TextBytes(const char* text) : TextBytes(std::string(text)) {}                   // NOLINT
  TextBytes(TextBytes&& other) noexcept;
  TextBytes& operator=(TextBytes&& other) noexcept;
  TextBytes(const TextBytes&) = delete;
  TextBytes& operator=(const TextBytes&) = delete;
  ~TextBytes();

  // Maps size bytes of the regular file fd, followed by at least
  // mappedPadding zero bytes; false (and nothing changed) when the system
  // cannot map it.
  bool map(int fd, size_t size);
  static constexpr size_t mappedPadding = 64;

  // An owned text shared from now on with the caller, who keeps it after
  // this one is gone: the string holds the text and then padding zero bytes
  // (pad() then copies nothing for as many).  Null for a mapped file.
  std::shared_ptr<const std::string> share(size_t padding);

  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  const char* data() const {
    return mapped_ != nullptr ? mapped_ : shared_ != nullptr ? shared_->data() : owned_.data();
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool isMapped() const { return mapped_ != nullptr; }

  // Makes padding zero bytes readable after the text, not counted in size().
  void pad(size_t padding);
  // The pages wholly inside [begin, end) go back to the file cache; their
  // bytes stay readable.  Nothing for an owned text.
  void forget(size_t begin, size_t end) const;

 private:
  void unmap();
  // The text as an owned string of size() bytes (a mapping is copied first).
  std::string& owned();

  std::string owned_;
  std::shared_ptr<const std::string> shared_;  // instead of owned_, after share()
  char* mapped_ = nullptr;
  size_t mappedBytes_ = 0;
  size_t size_ = 0;
};

// A mapped file that shrinks while it is read faults instead of reading.
// Only a program that has taken that signal over maps its inputs: the tool
// does (the fault then ends it with a message and exit status 2), a library
// caller does not, and reads its inputs.
void allowMappedInputs();
bool mappedInputsAllowed();

}  // namespace zqrtool

/*
 * Keeps a text in one of three forms, a string of its own, a string shared with others or a file
 * mapping, while size_ holds the length without padding in each of them. Reading works on any
 * form, but owned() is the way back to a modifiable string: share() and pad() go through it when
 * the present form has too little padding. The flag behind mappedInputsAllowed() is for callers to
 * ask; map() itself does not check it.
 */
#include "textbytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace zqrtool {
namespace {

std::atomic<bool> mappingAllowed{false};

size_t pageSize() {
  static const auto size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

size_t roundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// Runs as a signal handler, so it uses only write and _exit, which are async-signal-safe; stdio or
// exit could deadlock here.
void mappedFileShrank(int) {
  static const char message[] =
      "zqr: a data file became shorter while it was read (changed by another program)\n";
  ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
  (void)ignored;
  _exit(2);
}

}  // namespace

TextBytes::TextBytes(TextBytes&& other) noexcept
    : owned_(std::move(other.owned_)),
      shared_(std::move(other.shared_)),
      mapped_(other.mapped_),
      mappedBytes_(other.mappedBytes_),
      size_(other.size_) {
  // Both destructors would otherwise unmap the same range.
  other.mapped_ = nullptr;
  other.mappedBytes_ = 0;
  other.size_ = 0;
  other.owned_.clear();
}

TextBytes& TextBytes::operator=(TextBytes&& other) noexcept {
  if (this == &other) return *this;
  unmap();
  owned_ = std::move(other.owned_);
  shared_ = std::move(other.shared_);
  mapped_ = other.mapped_;
  mappedBytes_ = other.mappedBytes_;
  size_ = other.size_;
  other.mapped_ = nullptr;
  other.mappedBytes_ = 0;
  other.size_ = 0;
  other.owned_.clear();
  return *this;
}

TextBytes::~TextBytes() { unmap(); }

void TextBytes::unmap() {
  if (mapped_ != nullptr) munmap(mapped_, mappedBytes_);
  mapped_ = nullptr;
  mappedBytes_ = 0;
}

bool TextBytes::map(int fd, size_t size) {
  if (size == 0) return false;
  // The file's pages, then at least one page of zeros: past the file's end
  // its last page reads as zeros, and a page beyond it would fault, so the
  // padding is an anonymous page reserved with the file's.
  size_t filePages = roundUp(size, pageSize());
  size_t total = roundUp(size + mappedPadding, pageSize());
  // With 4096-byte pages, 100 bytes give 4096 for both sums, so a second page is added; 4096 bytes
  // already give 8192.
  if (total == filePages) total += pageSize();
  void* reserved = mmap(nullptr, total, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) return false;
  void* file = mmap(reserved, filePages, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
  if (file == MAP_FAILED) {
    munmap(reserved, total);
    return false;
  }
  madvise(file, filePages, MADV_SEQUENTIAL);
  // The old content goes only now, after both mappings succeeded, so a failure above leaves it
  // untouched.
  unmap();
  owned_.clear();
  shared_.reset();
  mapped_ = static_cast<char*>(file);
  mappedBytes_ = total;
  size_ = size;
  return true;
}

std::string& TextBytes::owned() {
  if (mapped_ != nullptr) {
    std::string copy(mapped_, size_);
    unmap();
    owned_ = std::move(copy);
  }
  if (shared_ != nullptr) {
    owned_.assign(shared_->data(), size_);
    shared_.reset();
  }
  // Cuts off zeros that an earlier pad() appended, so repeated padding does not pile up.
  owned_.resize(size_);
  return owned_;
}

std::shared_ptr<const std::string> TextBytes::share(size_t padding) {
  if (mapped_ != nullptr) return nullptr;
  // A shared string with too few zeros is replaced by a new one; earlier holders keep theirs.
  if (shared_ == nullptr || shared_->size() - size_ < padding) {
    std::string& text = owned();
    text.append(padding, '\0');
    shared_ = std::make_shared<const std::string>(std::move(text));
    owned_.clear();
  }
  return shared_;
}

void TextBytes::pad(size_t padding) {
  if (mapped_ != nullptr && padding <= mappedPadding) return;
  if (shared_ != nullptr && shared_->size() - size_ >= padding) return;
  std::string& text = owned();
  size_ = text.size();
  text.append(padding, '\0');
}

void TextBytes::forget(size_t begin, size_t end) const {
  if (mapped_ == nullptr) return;
  // Rounds inwards: with 4096-byte pages, [100, 10000) releases only [4096, 8192).
  size_t first = roundUp(begin, pageSize());
  size_t last = std::min(end, size_) / pageSize() * pageSize();
  if (last > first) madvise(mapped_ + first, last - first, MADV_DONTNEED);
}

void allowMappedInputs() {
  struct sigaction action {};
  action.sa_handler = mappedFileShrank;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
  mappingAllowed = true;
}

bool mappedInputsAllowed() { return mappingAllowed; }

}  // namespace zqrtool

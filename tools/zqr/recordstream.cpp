#include "recordstream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

namespace zqrtool {
namespace {

// Read at once from an input.
constexpr size_t readStep = size_t{1} << 18;

// Past this many bytes without a line feed, a text whose lines end with a
// carriage return alone is told so, rather than read whole in search of a
// line end.
constexpr size_t lineEndProbe = size_t{1} << 20;

bool isGzipStart(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

size_t lineFeeds(std::string_view text) {
  size_t count = 0;
  for (const char* at = text.data();
       const void* found =
           std::memchr(at, '\n', static_cast<size_t>(text.data() + text.size() - at));
       at = static_cast<const char*>(found) + 1)
    ++count;
  return count;
}

}  // namespace

// One input, inflated as it is read when it is gzip data (every member, one
// after another, as gunzip does).  Reads return what the input has ready,
// so that a pipe's records are answered as they come.
class RecordStream::Source {
 public:
  ~Source() {
    if (inflating_) inflateEnd(&stream_);
    if (fd_ >= 0) close(fd_);
  }

  bool open(const std::string& name, LoadError& error) {
    name_ = displayName(name);
    fd_ = name == "-" ? dup(STDIN_FILENO) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = LoadError{name_, 0, errno == ENOENT ? "does not exist" : std::strerror(errno)};
      return false;
    }
    struct stat status {};
    if (fstat(fd_, &status) == 0 && S_ISDIR(status.st_mode)) {
      error = LoadError{name_, 0, "is a directory"};
      return false;
    }
    return true;
  }

  // Appends what comes next; 0 at the end, -1 with error set on a failure.
  long read(std::string& into, LoadError& error) {
    if (!decided_ && !decide(error)) return -1;
    if (!gzip_) {
      if (!raw_.empty()) {
        long got = static_cast<long>(raw_.size());
        into.append(raw_);
        raw_.clear();
        return got;
      }
      return readInto(into, error);
    }
    return inflateInto(into, error);
  }

  // Whether a read now would wait for a pipe's writer.
  bool wouldWait() const {
    if (gzip_ && consumed_ < raw_.size()) return false;
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, 0) == 0;
  }

 private:
  long readInto(std::string& into, LoadError& error) {
    size_t used = into.size();
    into.resize(used + readStep);
    ssize_t got;
    do {
      got = ::read(fd_, into.data() + used, readStep);
    } while (got < 0 && errno == EINTR);
    into.resize(used + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) {
      error = LoadError{name_, 0, std::string("cannot be read: ") + std::strerror(errno)};
      return -1;
    }
    return static_cast<long>(got);
  }

  // The first two bytes tell gzip data, whatever the name says.
  bool decide(LoadError& error) {
    while (raw_.size() < 2) {
      long got = readInto(raw_, error);
      if (got < 0) return false;
      if (got == 0) break;
    }
    decided_ = true;
    gzip_ = isGzipStart(raw_);
    if (gzip_ && inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) {
      error = LoadError{name_, 0, "cannot start decompression"};
      return false;
    }
    inflating_ = gzip_;
    return true;
  }

  long damaged(LoadError& error) {
    error = LoadError{name_, 0,
                      std::string("damaged gzip data") +
                          (stream_.msg != nullptr ? std::string(" (") + stream_.msg + ")" : "")};
    return -1;
  }

  long inflateInto(std::string& into, LoadError& error) {
    for (;;) {
      if (consumed_ == raw_.size()) {
        raw_.clear();
        consumed_ = 0;
        long got = readInto(raw_, error);
        if (got < 0) return -1;
        if (got == 0) return memberEnded_ ? 0 : damaged(error);  // the input ended early
      }
      if (memberEnded_) {
        // Another member follows, or the data is damaged.
        if (raw_.size() - consumed_ < 2) {
          raw_.erase(0, consumed_);
          consumed_ = 0;
          long got = readInto(raw_, error);
          if (got < 0) return -1;
          if (got == 0 && raw_.size() < 2) return damaged(error);
          continue;
        }
        if (!isGzipStart(std::string_view(raw_).substr(consumed_))) return damaged(error);
        inflateReset(&stream_);
        memberEnded_ = false;
      }
      size_t used = into.size();
      size_t room = readStep * 4;
      into.resize(used + room);
      size_t input = raw_.size() - consumed_;
      stream_.next_in = reinterpret_cast<Bytef*>(raw_.data() + consumed_);
      stream_.avail_in = static_cast<uInt>(input);
      stream_.next_out = reinterpret_cast<Bytef*>(into.data() + used);
      stream_.avail_out = static_cast<uInt>(room);
      int result = inflate(&stream_, Z_NO_FLUSH);
      consumed_ += input - stream_.avail_in;
      size_t produced = room - stream_.avail_out;
      into.resize(used + produced);
      if (result == Z_STREAM_END)
        memberEnded_ = true;
      else if (result != Z_OK && result != Z_BUF_ERROR)
        return damaged(error);
      if (produced > 0) return static_cast<long>(produced);
    }
  }

  int fd_ = -1;
  std::string name_;
  bool decided_ = false;
  bool gzip_ = false;
  bool inflating_ = false;
  z_stream stream_{};
  std::string raw_;  // read, and of gzip data not inflated yet from consumed_ on
  size_t consumed_ = 0;
  bool memberEnded_ = false;
};

RecordStream::RecordStream(std::vector<std::string> names, DataFormat format)
    : names_(std::move(names)), format_(format) {}

RecordStream::~RecordStream() = default;

bool RecordStream::open(LoadError& error) {
  source_ = std::make_unique<Source>();
  pending_.clear();
  pendingLine_ = 1;
  scanned_ = lastBoundary_ = 0;
  inQuotes_ = false;
  ended_ = handedOut_ = false;
  if (source_->open(names_[input_], error)) return true;
  failed_ = true;
  return false;
}

bool RecordStream::fill(LoadError& error) {
  if (ended_) return false;
  long got = source_->read(pending_, error);
  if (got < 0) failed_ = true;
  if (got <= 0) ended_ = true;
  return got > 0;
}

size_t RecordStream::boundaryAfter(size_t from) {
  // A JSON text holds no raw line feed inside a string; a CSV field in
  // quotes may ("" inside it closes and opens again, which changes
  // nothing).  The text is searched, not walked byte by byte: between
  // quotes every line feed ends a record.
  bool csv = format_ != DataFormat::jsonLines;
  const char* text = pending_.data();
  size_t size = pending_.size();
  while (scanned_ < size) {
    if (inQuotes_) {
      const void* quote = std::memchr(text + scanned_, '"', size - scanned_);
      if (quote == nullptr) {
        scanned_ = size;
        break;
      }
      scanned_ = static_cast<size_t>(static_cast<const char*>(quote) - text) + 1;
      inQuotes_ = false;
      continue;
    }
    size_t stop = size;
    if (csv)
      if (const void* quote = std::memchr(text + scanned_, '"', size - scanned_))
        stop = static_cast<size_t>(static_cast<const char*>(quote) - text);
    // The first line feed from the batch's size on ends the batch.
    size_t wanted = std::max(scanned_, from > 0 ? from - 1 : 0);
    if (wanted < stop) {
      if (const void* end = std::memchr(text + wanted, '\n', stop - wanted)) {
        lastBoundary_ = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
        scanned_ = lastBoundary_;
        return lastBoundary_;
      }
    }
    if (stop > scanned_)
      if (const void* end = memrchr(text + scanned_, '\n', stop - scanned_))
        lastBoundary_ = static_cast<size_t>(static_cast<const char*>(end) - text) + 1;
    scanned_ = stop;
    if (stop < size) {
      inQuotes_ = true;
      ++scanned_;
    }
  }
  return std::string::npos;
}

bool RecordStream::next(size_t bytes, Batch& batch, LoadError& error) {
  while (!failed_ && input_ < names_.size()) {
    if (source_ == nullptr && !open(error)) return false;
    size_t end = boundaryAfter(bytes);
    while (end == std::string::npos) {
      // A pipe's writer may be slow: what it has written is answered now.
      if (lastBoundary_ > 0 && source_->wouldWait()) {
        end = lastBoundary_;
        break;
      }
      if (!fill(error)) break;
      if (pending_.size() >= lineEndProbe && lastBoundary_ == 0) {
        if (std::string problem = lineEndProblem(pending_); !problem.empty()) {
          error = LoadError{displayName(names_[input_]), 0, problem};
          failed_ = true;
          return false;
        }
      }
      end = boundaryAfter(bytes);
    }
    if (failed_) return false;
    if (end == std::string::npos) end = pending_.size();  // the input ended
    if (end == 0) {
      // An input read to its end; an empty one is still a batch, so that
      // a CSV without records or an empty JSON lines file is seen.
      bool empty = !handedOut_;
      size_t input = input_;
      source_.reset();
      ++input_;
      if (!empty) continue;
      batch = Batch{input, {}, 1};
      return true;
    }
    handedOut_ = true;
    batch.input = input_;
    batch.firstLine = pendingLine_;
    handOut(end, batch.text);
    pendingLine_ += lineFeeds(batch.text);
    scanned_ -= std::min(scanned_, end);
    lastBoundary_ = 0;
    return true;
  }
  return false;
}

void RecordStream::handOut(size_t end, std::string& text) {
  const size_t rest = pending_.size() - end;
  // The batch has room for the parser's padding after it, which the loader
  // would otherwise add by copying the batch.  It takes the read text's own
  // buffer when that has the room and what follows the batch is the smaller
  // part (less than a read's step, against a batch of a megabyte), which is
  // then copied out instead of the batch.
  if (pending_.capacity() >= end + TextBytes::mappedPadding && rest < end) {
    std::string next;
    next.reserve(std::min(pending_.capacity(), 2 * end + readStep));
    next.assign(pending_, end, rest);
    pending_.resize(end);
    text = std::exchange(pending_, std::move(next));
    return;
  }
  text.reserve(end + TextBytes::mappedPadding);
  text.assign(pending_, 0, end);
  pending_.erase(0, end);
}

bool RecordStream::rest(std::vector<InputText>& inputs, LoadError& error) {
  if (input_ < names_.size()) {
    if (source_ == nullptr && !open(error)) return false;
    while (fill(error)) {
    }
    if (failed_) return false;
    inputs.push_back(InputText{names_[input_], std::move(pending_)});
    source_.reset();
    ++input_;
  }
  for (; input_ < names_.size(); ++input_) {
    inputs.push_back(InputText{names_[input_], {}});
    if (!readInput(inputs.back(), error)) return false;
  }
  return true;
}

}  // namespace zqrtool

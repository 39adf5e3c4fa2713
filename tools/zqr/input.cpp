/*
 * Brings one input into memory as plain bytes and works out how to treat them. readInput opens the
 * name or takes standard input, maps or reads the bytes, and then passes them through inflateGzip
 * if they start with the gzip magic. input.text is set only on success; on failure the error
 * carries the display name and the reason. The remaining functions judge the format from a name
 * and the line ends from the text.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "hugepages.h"

namespace zqrtool {
namespace {

// Closes the descriptor on every return of readInput, but only when owned: standard input belongs
// to the process and stays open.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FileDescriptor() {
    if (owned_ && fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Room after the bytes for a parser's padding and a final line end, so that
// adding them does not copy the whole text again.
constexpr size_t slack = 4096;

// A regular file is read with its size known, in one buffer; pipes and
// terminals, whose size is not known, in growing steps.
bool readAll(int fd, std::string& text) {
  struct stat status {};
  size_t expected =
      fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? static_cast<size_t>(status.st_size) : 0;
  text.clear();
  size_t size = expected > 0 ? expected + slack : size_t{1} << 20;
  text.reserve(size);
  // The advice has to come between reserve and resize, because resize writes zeros and so touches
  // the pages.
  preferHugePages(text.data(), size);
  text.resize(size);
  size_t used = 0;
  for (;;) {
    // Keeps at least slack bytes free before each read. A regular file of 10000 bytes gets 14096,
    // so after reading it whole the test 14096 > 14096 fails and the final read returns 0 without
    // growing. A pipe starts at 1 MiB and doubles once more than 1044480 bytes are used.
    if (used + slack > text.size()) text.resize(text.size() * 2);
    ssize_t got = read(fd, text.data() + used, text.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  // Shrinking the size keeps the capacity, so the room for padding stays available.
  text.resize(used);
  return true;
}

bool isGzip(std::string_view text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f &&
         static_cast<unsigned char>(text[1]) == 0x8b;
}

// Inflates every gzip member of the text, one after another, as gunzip does.
bool inflateGzip(std::string_view packed, std::string& text, std::string& problem) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    problem = "cannot start decompression";
    return false;
  }
  text.clear();
  // Four times the packed size is a first guess; the loop doubles it when full. The extra 4096
  // keeps the buffer from being tiny for a small input.
  text.resize(packed.size() * 4 + 4096);
  size_t used = 0;
  size_t consumed = 0;
  int result = Z_OK;
  while (consumed < packed.size()) {
    if (used == text.size()) text.resize(text.size() * 2);
    // zlib counts in uInt, which can be narrower than size_t, so larger texts are handed over in
    // pieces. The pointers are set anew each round because resize may have moved the output.
    size_t input = std::min(packed.size() - consumed, size_t{std::numeric_limits<uInt>::max()});
    size_t output = std::min(text.size() - used, size_t{std::numeric_limits<uInt>::max()});
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + consumed));
    stream.avail_in = static_cast<uInt>(input);
    stream.next_out = reinterpret_cast<Bytef*>(text.data() + used);
    stream.avail_out = static_cast<uInt>(output);
    result = inflate(&stream, Z_NO_FLUSH);
    consumed += input - stream.avail_in;
    used += output - stream.avail_out;
    if (result == Z_STREAM_END) {
      // Another member must start right here. Other bytes end the loop with consumed short of the
      // size, and the whole input is then reported as damaged.
      if (consumed < packed.size() && !isGzip(packed.substr(consumed))) break;
      inflateReset(&stream);
      continue;
    }
    // Z_BUF_ERROR only means that no progress was possible. With the output full the next round
    // enlarges it and goes on.
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    if (result == Z_BUF_ERROR && stream.avail_out != 0) break;  // the input ended early
  }
  // Both parts are needed: a cut-off stream uses up its input without reaching Z_STREAM_END, and
  // trailing bytes leave input over.
  bool complete = result == Z_STREAM_END && consumed == packed.size();
  if (!complete)
    problem = std::string("damaged gzip data") +
              (stream.msg != nullptr ? std::string(" (") + stream.msg + ")" : std::string());
  inflateEnd(&stream);
  text.resize(used);
  return complete;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool readInput(InputText& input, LoadError& error) {
  std::string shown = displayName(input.name);
  bool fromStdin = input.name == "-";
  int fd = fromStdin ? STDIN_FILENO : open(input.name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = LoadError{shown, 0, errno == ENOENT ? "does not exist" : std::strerror(errno)};
    return false;
  }
  FileDescriptor owner(fd, !fromStdin);
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    error = LoadError{shown, 0, "is a directory"};
    return false;
  }
  // A regular file is mapped where the program allows it; anything else is read.
  TextBytes raw;
  // If fstat failed, status is still all zeros and S_ISREG is false, so the input is read instead
  // of mapped. A mapping that fails ends up there too.
  bool mapped = !fromStdin && mappedInputsAllowed() && S_ISREG(status.st_mode) &&
                raw.map(fd, static_cast<size_t>(status.st_size));
  if (!mapped) {
    std::string read;
    if (!readAll(fd, read)) {
      error = LoadError{shown, 0, std::string("cannot be read: ") + std::strerror(errno)};
      return false;
    }
    raw = TextBytes(std::move(read));
  }
  // Tested on the bytes and not on the name, so a compressed pipe is inflated and a plain file
  // named .gz is taken as it is.
  if (!isGzip(raw)) {
    input.text = std::move(raw);
    return true;
  }
  std::string problem;
  std::string inflated;
  if (!inflateGzip(raw, inflated, problem)) {
    error = LoadError{shown, 0, problem};
    return false;
  }
  input.text = TextBytes(std::move(inflated));
  return true;
}

std::optional<DataFormat> parseDataFormat(std::string_view name) {
  if (name == "jsonl") return DataFormat::jsonLines;
  if (name == "csv") return DataFormat::csv;
  if (name == "tsv") return DataFormat::tsv;
  return std::nullopt;
}

std::optional<DataFormat> formatOfName(std::string_view name) {
  // The suffix goes first, so "people.csv.gz" is judged as "people.csv". The comparison is by
  // exact case: "people.CSV" gives nullopt.
  if (endsWith(name, ".gz")) name.remove_suffix(3);
  if (endsWith(name, ".jsonl") || endsWith(name, ".ndjson") || endsWith(name, ".json"))
    return DataFormat::jsonLines;
  if (endsWith(name, ".csv")) return DataFormat::csv;
  if (endsWith(name, ".tsv") || endsWith(name, ".tab")) return DataFormat::tsv;
  return std::nullopt;
}

std::string lineEndProblem(std::string_view text) {
  // The first line end decides most texts: LF or CR LF there is accepted at once. For "a\rb\r" the
  // search finds a lone CR and no LF anywhere, so the problem is returned.
  size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos || text[end] == '\n') return {};
  if (end + 1 < text.size() && text[end + 1] == '\n') return {};
  // One lone carriage return may sit inside a quoted CSV field; a file
  // without any line feed has CR line ends throughout.
  if (text.find('\n') != std::string_view::npos) return {};
  return "the lines end with a carriage return alone (CR line ends); only LF and CR LF line "
         "ends are read (convert with: tr '\\r' '\\n')";
}

}  // namespace zqrtool

// The inputs of a query that streams, read a batch of records at a time:
// named files, standard input ("-"), pipes, gzip data (inflated as it is
// read, told by its magic bytes as input.h tells it), one input after
// another.  A batch holds whole lines of one input; for CSV whole records,
// which a quoted field may spread over several lines.  Nothing is read
// ahead of the batch asked for, so a reader that stops (--limit) leaves the
// rest of a pipe unread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "loaderror.h"

namespace zqrtool {

class RecordStream {
 public:
  RecordStream(std::vector<std::string> names, DataFormat format);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  struct Batch {
    size_t input = 0;      // index into the names
    std::string text;      // whole records, the last one ending with a line end
    size_t firstLine = 1;  // the line of the input that text starts with
  };

  // The next batch: at least about `bytes` bytes of records unless its input
  // ends first (a single longer record comes whole).  False at the end of
  // the last input, and false with error set when an input does not exist,
  // cannot be read, or is damaged gzip data.
  bool next(size_t bytes, Batch& batch, LoadError& error);
  bool failed() const { return failed_; }

  // Everything not handed out yet: the rest of the current input (its
  // first line is the one after the last batch) and the later inputs whole.
  bool rest(std::vector<InputText>& inputs, LoadError& error);

  const std::vector<std::string>& names() const { return names_; }

 private:
  class Source;
  bool open(LoadError& error);
  // Reads more of the current input into pending_; false at its end.
  bool fill(LoadError& error);
  // Where the records in pending_ end, at or after `from` bytes, or npos.
  size_t boundaryAfter(size_t from);
  // Moves pending_'s first end bytes into text.
  void handOut(size_t end, std::string& text);

  std::vector<std::string> names_;
  DataFormat format_;
  size_t input_ = 0;
  std::unique_ptr<Source> source_;
  bool ended_ = false;      // of the current input
  bool handedOut_ = false;  // a batch of the current input
  bool failed_ = false;
  std::string pending_;  // read but not handed out
  size_t pendingLine_ = 1;
  size_t scanned_ = 0;  // of pending_, for the record boundaries
  bool inQuotes_ = false;
  size_t lastBoundary_ = 0;  // just after the last record end found in pending_
};

}  // namespace zqrtool

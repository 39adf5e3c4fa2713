// A program the bench keeps running and asks one line at a time (the DuckDB
// peer): started once, so that its timed runs can take turns with the
// bench's own engines instead of all coming before them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {

class Conversation {
 public:
  Conversation() = default;
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;
  ~Conversation();

  // Starts argv[0] (searched on PATH) in folder, its standard input and
  // output connected to this object and its standard error to a file there.
  bool start(const std::vector<std::string>& argv, const std::string& folder);
  // The next line the program prints, without its line end; nullopt once it
  // has ended (or was never started).
  std::optional<std::string> readLine();
  // Sends a line; false when the program has ended.
  bool send(const std::string& line);
  // Closes its input, waits for it to end and gives its exit status (-1 when
  // it did not exit normally) and what it wrote to standard error.
  int finish(std::string& errors);

 private:
  int socket_ = -1;
  pid_t pid_ = -1;
  std::string errPath_;
  std::string pending_;
};

}  // namespace bench

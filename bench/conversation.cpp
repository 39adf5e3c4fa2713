/*
 * Trades lines with one child program over a socket pair whose far end is both the child's
 * standard input and output. start() spawns it, send() and readLine() block while they pass lines,
 * and finish() hangs up, reaps the child and collects its standard error from a file. A pid_ or
 * socket_ of -1 means no child or no connection, so a second finish(), such as the destructor's,
 * returns at once.
 */
#include "conversation.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {

Conversation::~Conversation() {
  std::string errors;
  finish(errors);
}

// A socket pair rather than two pipes: a send to a program that has ended
// fails with an error (MSG_NOSIGNAL) instead of killing the bench.
bool Conversation::start(const std::vector<std::string>& argv, const std::string& folder) {
  int ends[2];
  // Close-on-exec keeps both descriptors out of the child, while the duplicates made below stay
  // open in it. A child that also held the bench's end would never see the end of its input.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  errPath_ = folder + "/conversation.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If the bench kept this end open, readLine() would go on waiting after the child had ended.
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    pid_ = -1;
    return false;
  }
  socket_ = ends[0];
  return true;
}

std::optional<std::string> Conversation::readLine() {
  for (;;) {
    // One read may bring several lines or part of one: of "a", "b" and an unfinished "c", two
    // calls return "a" and "b", and "c" waits in pending_ for its newline.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (socket_ < 0) return std::nullopt;
    char buffer[4096];
    const ssize_t got = read(socket_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

bool Conversation::send(const std::string& line) {
  if (socket_ < 0) return false;
  const std::string bytes = line + "\n";
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int Conversation::finish(std::string& errors) {
  if (pid_ < 0) return -1;
  // Hanging up comes before the wait, since a child that reads until its input ends would
  // otherwise keep waitpid blocked.
  if (socket_ >= 0) {
    shutdown(socket_, SHUT_WR);  // the end of its input: it ends
    close(socket_);
    socket_ = -1;
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  std::ifstream in(errPath_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  errors = text.str();
  std::remove(errPath_.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench

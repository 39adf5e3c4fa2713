/*
 * Runs a child program over three pipes and collects what it prints. runProgram opens the pipes,
 * spawns the child, closes the child's ends in this process, lets exchange move the data until
 * both outputs end, and only then reaps the child. Those ends must be closed before exchange, or
 * its reads would never see end of file. If a pipe or the spawn fails, the outcome keeps its
 * initial status of -1.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace tooltest {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int ends[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it inherited the write end
    // of its own input, it would never see that input end.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read = ends[0];
    write = ends[1];
    return true;
  }
  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Feeds input and drains both outputs together, so that a program that
// writes much to one stream while the other is full cannot block.
void exchange(Pipe& in, Pipe& out, Pipe& err, const std::string& input, Outcome& outcome) {
  size_t written = 0;
  if (input.empty()) Pipe::close(in.write);
  char buffer[1 << 14];
  while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
    // poll skips negative descriptors and reports no events for them, so closed ends can keep
    // their fixed places.
    pollfd fds[3] = {{in.write, POLLOUT, 0}, {out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in.write >= 0 && fds[0].revents != 0) {
      ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) Pipe::close(in.write);
    }
    int* reads[2] = {&out.read, &err.read};
    std::string* targets[2] = {&outcome.out, &outcome.err};
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as an event too: the read then returns 0 and the end is closed, which
      // lets the loop finish.
      if (*reads[i] < 0 || fds[i + 1].revents == 0) continue;
      ssize_t n = ::read(*reads[i], buffer, sizeof buffer);
      if (n > 0)
        targets[i]->append(buffer, static_cast<size_t>(n));
      else
        Pipe::close(*reads[i]);
    }
  }
}

}  // namespace

Outcome runProgram(const std::vector<std::string>& arguments, const std::string& input,
                   const std::string& directory) {
  Outcome outcome;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return outcome;
  // A test that stops reading must not be killed by a broken pipe.
  std::signal(SIGPIPE, SIG_IGN);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  // The change of directory happens in the child, so the caller's own directory stays as it is.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Pipe::close(in.read);
  Pipe::close(out.write);
  Pipe::close(err.write);
  if (spawned != 0) {
    Pipe::close(in.write);
    Pipe::close(out.read);
    Pipe::close(err.read);
    return outcome;
  }
  // Waiting for the child first could hang, because a child blocked on a full output pipe never
  // exits.
  exchange(in, out, err, input, outcome);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace tooltest

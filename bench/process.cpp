#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace bench {
namespace {

std::string readAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

// The peak memory of a program cannot come from its wait4 figure here: a
// child started by this process (posix_spawn or fork alike) takes over
// this process's own peak when it execs, so every child would show at
// least the bench's memory.  A small program in between (GNU time) forks
// from its own small image and reports the child's peak alone.
const char* const timeProgram = "/usr/bin/time";

std::vector<std::string> underTime(const std::vector<std::string>& argv,
                                   const std::string& peakPath) {
  std::vector<std::string> timed = {timeProgram, "--format=%M", "--output=" + peakPath, "--"};
  timed.insert(timed.end(), argv.begin(), argv.end());
  return timed;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& command, const std::string& folder,
                         bool measurePeak) {
  ProcessResult result;
  const std::string outPath = folder + "/process.out", errPath = folder + "/process.err";
  const std::string peakPath = folder + "/process.peak";
  if (measurePeak && access(timeProgram, X_OK) != 0) return result;
  const std::vector<std::string> argv = measurePeak ? underTime(command, peakPath) : command;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  result.started = true;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (measurePeak) {
    // KiB; megabytes of 10^6 bytes, as the file sizes it is compared with.
    const std::string kib = readAndRemove(peakPath);
    result.peakMegabytes = std::strtod(kib.c_str(), nullptr) * 1024 / 1e6;
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
  return result;
}

bool programExists(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace bench

// LMDB answers a write that could not be finished with whatever the system
// said, and a short write (the disk filled up part way, or the file reached
// the process's size limit) with a bare EIO.  Telling the user "input/output
// error" sends them looking at a disk that is healthy, so the file and its
// disk are asked what happened.
#include "writefailure.h"

#include <lmdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

namespace zk {
namespace {

// Room a write transaction may still need after a failure: a few pages.
constexpr unsigned long long nearlyFullBytes = 1ULL << 20;

bool atSizeLimit(int fd) {
  struct rlimit limit {};
  struct stat info {};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         ::fstat(fd, &info) == 0 &&
         static_cast<rlim_t>(info.st_size) + nearlyFullBytes >= limit.rlim_cur;
}

bool diskNearlyFull(int fd) {
  struct statvfs disk {};
  return ::fstatvfs(fd, &disk) == 0 &&
         static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < nearlyFullBytes;
}

}  // namespace

std::string describeWriteFailure(int code, int fd) {
  const std::string unchanged = "; the database is unchanged";
  if (code == MDB_MAP_FULL) return "the database reached the size this zqr maps for it" + unchanged;
  if (code == EFBIG || (fd >= 0 && atSizeLimit(fd)))
    return "the database file reached the largest size this process may write (ulimit -f)" +
           unchanged;
  if (code == ENOSPC || code == EDQUOT || (fd >= 0 && diskNearlyFull(fd)))
    return "the disk is full" + unchanged;
  return std::string("writing to the disk failed (") + mdb_strerror(code) + ")" + unchanged;
}

}  // namespace zk

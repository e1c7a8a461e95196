#include "tools/shared/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/program_name.h"

namespace tools {

std::string FileLock::LockPathFor(const std::string &path) {
  return ResolvedOutputPath(path) + ".lock";
}

namespace {

// The file itself as well: another name of it (a hard link) has a sibling of its own, and
// a file of several names is written in place, so its inode stays the one locked.
int LockFileItself(const std::string &path, const char *what, bool wait, bool shared) {
  const int fd = ::open(ResolvedOutputPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;  // not there yet: the sibling alone stands for it
  int taken;
  const int kind = shared ? LOCK_SH : LOCK_EX;
  while ((taken = ::flock(fd, wait ? kind : kind | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken == 0) return fd;
  const int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK)
    throw FileError(std::string(what) + " " + path +
                    " is in use by another run (through another name of it); without --no-wait "
                    "this run would wait for it");
  throw FileError(std::string("cannot lock ") + what + " " + path + " (" + std::strerror(error) +
                  ")");
}

}  // namespace

FileLock::FileLock(const std::string &path, const char *what, bool wait, bool shared) {
  Lock(path, what, wait, shared);
  try {
    fileFd_ = LockFileItself(path, what, wait, shared);
  } catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

void FileLock::Lock(const std::string &path, const char *what, bool wait, bool shared) {
  const std::string lockPath = LockPathFor(path);
  fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  const int made = fd_ < 0 ? errno : 0;
  // Another user's lock file, readable only, locks as well.
  if (fd_ < 0 && made == EACCES) fd_ = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0 && shared && (made == EACCES || made == EROFS || made == EPERM)) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) errno = made;
  }
  if (fd_ < 0)
    throw FileError(std::string("cannot lock ") + what + " " + path + ": cannot open " + lockPath +
                    " (" + std::strerror(errno) + ")");
  int taken;
  const int kind = shared ? LOCK_SH : LOCK_EX;
  while ((taken = ::flock(fd_, kind | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken == 0) return;
  const int error = errno;
  if (error != EWOULDBLOCK) {
    ::close(fd_);
    throw FileError(std::string("cannot lock ") + what + " " + path + " (" +
                    std::strerror(error) + ")");
  }
  if (!wait) {
    ::close(fd_);
    throw FileError(std::string(what) + " " + path +
                    " is in use by another run; without --no-wait this run would wait for it");
  }
  std::fflush(stdout);
  std::fprintf(stderr, "%s: waiting for another run to finish with %s %s\n", ProgramName(), what,
               path.c_str());
  while ((taken = ::flock(fd_, kind)) != 0 && errno == EINTR) {
  }
  if (taken != 0) {
    const int failure = errno;
    ::close(fd_);
    throw FileError(std::string("cannot lock ") + what + " " + path + " (" +
                    std::strerror(failure) + ")");
  }
}

FileLock::~FileLock() {
  if (fileFd_ >= 0) ::close(fileFd_);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tools

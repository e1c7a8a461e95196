#include "tools/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/atomic_file.h"
#include "tools/exit_codes.h"
#include "tools/program_name.h"

namespace tools {

std::string FileLock::LockPathFor(const std::string &path) {
  return ResolvedOutputPath(path) + ".lock";
}

FileLock::FileLock(const std::string &path, const char *what, bool wait, bool shared) {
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
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tools

// One run at a time on a file that a run reads at its start and writes back at its end (the
// board state, the flash image): an exclusive advisory lock held for the whole run, so that
// a second run waits for the first and starts from what it saved.
#pragma once
#include <string>

namespace tools {

// The lock is on a sibling file, PATH.lock: each save replaces PATH by a new file (a rename),
// and a lock on the old file alone would not stop a run that opened the new one. PATH itself
// is locked too, after the sibling, when it exists: a file of several names (hard links) has a
// sibling per name, and is written in place (atomic_file.h), so its inode is what they share.
// The sibling is left in place after the run; removing it would let a waiting run lock a file
// that a third run no longer sees. Readers share the lock; a writer holds it alone. Where no
// sibling can be made (a directory this user cannot write), a reader locks PATH alone: no run
// of this user can replace it there.
class FileLock {
 public:
  // Takes the lock, or throws FileError: when the lock file cannot be made, or when
  // `wait` is false and another run holds it. Waiting, says once on standard error what
  // for. `what` names the file in messages ("the board state").
  FileLock(const std::string &path, const char *what, bool wait, bool shared = false);
  ~FileLock();
  FileLock(FileLock &&other) noexcept : fd_(other.fd_), fileFd_(other.fileFd_) {
    other.fd_ = -1;
    other.fileFd_ = -1;
  }
  FileLock &operator=(FileLock &&) = delete;
  FileLock(const FileLock &) = delete;

  // The lock file for a path: beside the file a link points to, so that two names of one
  // file share one lock.
  static std::string LockPathFor(const std::string &path);

 private:
  void Lock(const std::string &path, const char *what, bool wait, bool shared);
  int fd_ = -1;
  int fileFd_ = -1;  // the file itself, when it exists: its other names lock it there
};

}  // namespace tools

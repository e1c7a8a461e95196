#include "tools/shared/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "tools/shared/exit_codes.h"
#include "tools/shared/program_name.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

std::string DirectoryOf(const std::string &path) {
  std::string directory = fs::path(path).parent_path().string();
  return directory.empty() ? "." : directory;
}

// Each signal in flight can cut a write short; the rest goes on where it stopped.
bool WriteAll(int fd, const char *data, size_t length, int *error) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ResolvedOutputPath(const std::string &path) {
  // A link to a link is followed as far as the system itself would (40 links).
  fs::path current = path;
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec)) || ec) return current.string();
    fs::path target = fs::read_symlink(current, ec);
    if (ec) return current.string();
    // A dangling link names the file it would point to, which the write then creates.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current.string();
}

AtomicFile::AtomicFile(const std::string &path, const char *what)
    : path_(path), target_(ResolvedOutputPath(path)), what_(what) {
  struct stat old {};
  bool replaces = ::stat(target_.c_str(), &old) == 0;
  // A pipe reached through a link (/dev/stdout, /dev/fd/1) resolves to no path of its own.
  if (!replaces && ::stat(path_.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
    replaces = true;
    target_ = path_;
  }
  if (replaces && S_ISDIR(old.st_mode)) Fail("it is a directory", EISDIR);
  if (replaces && !S_ISREG(old.st_mode)) {
    direct_ = true;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open it", errno);
    temporary_ = target_;
    return;
  }
  // A file the user made read-only is not replaced behind their back.
  if (replaces && ::access(target_.c_str(), W_OK) != 0) Fail("it is read-only", errno);
  // A file of several names (hard links) would lose the others to a rename: its new contents
  // are made whole in the temporary and then copied into it at Commit.
  inPlace_ = replaces && old.st_nlink > 1;
  // Same directory as the target, so that the rename never crosses file systems; a name of
  // its own per run, so that two runs never write one temporary. Created as a new file is
  // (the umask applies), or with the mode of the file it replaces.
  const mode_t mode = replaces ? (old.st_mode & 07777) : 0666;
  std::random_device random;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = target_ + ".tmp.";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) temporary_ = name;
    else if (errno != EEXIST) Fail("cannot create a temporary file beside it", errno);
  }
  if (fd_ < 0) Fail("cannot create a temporary file beside it", EEXIST);
  if (replaces && ::fchmod(fd_, mode) != 0) Fail("cannot give the new file the old one's mode", errno);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !direct_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Fail(const std::string &doing, int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!direct_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  if (direct_)
    throw FileError("cannot write " + what_ + " " + path_ + ": " + doing + " (" +
                    std::strerror(error) + ")");
  throw FileError("cannot write " + what_ + " " + path_ + ": " + doing + " (" +
                  std::strerror(error) + "); " +
                  (fs::exists(target_) ? "the file is as it was" : "nothing was written"));
}

void AtomicFile::Write(std::string_view bytes) {
  int error = 0;
  if (fd_ < 0) Fail("it is closed", EBADF);
  if (!WriteAll(fd_, bytes.data(), bytes.size(), &error)) Fail("writing failed", error);
}

void AtomicFile::Commit() {
  if (fd_ < 0) Fail("it is closed", EBADF);
  if (direct_) {
    // Devices and pipes have nothing to sync (fsync refuses with EINVAL); a close that fails
    // still reports a lost write.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("closing it failed", errno);
    committed_ = true;
    return;
  }
  // A writer that opened the temporary by name has flushed its own buffers; the data reach
  // the disk through any descriptor of the file.
  if (::fsync(fd_) != 0) Fail("syncing it to the disk failed", errno);
  if (::close(fd_) != 0) {
    fd_ = -1;
    Fail("closing it failed", errno);
  }
  fd_ = -1;
  if (inPlace_) {
    CopyIntoTarget();
    return;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("renaming it failed", errno);
  committed_ = true;
  // The rename is durable once the directory is; a directory that cannot be opened or synced
  // (some file systems refuse) still holds the new file.
  int directory = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

void AtomicFile::CopyIntoTarget() {
  std::fflush(stdout);
  std::fprintf(stderr,
               "%s: %s %s has other names (hard links): written in place, so that every name "
               "keeps it; a failure part way would leave it half written\n",
               ProgramName(), what_.c_str(), path_.c_str());
  const int from = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) Fail("cannot read back its new contents", errno);
  const int to = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
  if (to < 0) {
    const int error = errno;
    ::close(from);
    Fail("cannot open it", error);
  }
  std::vector<char> chunk(1 << 20);
  off_t size = 0;
  int error = 0;
  for (ssize_t n; (n = ::read(from, chunk.data(), chunk.size())) != 0; size += n) {
    if (n < 0 && errno == EINTR) {
      n = 0;
      continue;
    }
    if (n < 0 || !WriteAll(to, chunk.data(), static_cast<size_t>(n), &error)) {
      error = n < 0 ? errno : error;
      break;
    }
  }
  if (error == 0 && ::ftruncate(to, size) != 0) error = errno;
  if (error == 0 && ::fsync(to) != 0) error = errno;
  ::close(from);
  if (::close(to) != 0 && error == 0) error = errno;
  if (error != 0) Fail("writing it in place failed", error);
  ::unlink(temporary_.c_str());
  committed_ = true;
}

void WriteFileAtomically(const std::string &path, std::string_view bytes, const char *what) {
  AtomicFile file(path, what);
  file.Write(bytes);
  file.Commit();
}

void RequireWritableFile(const std::string &path, const char *what) {
  namespace fs = std::filesystem;
  if (fs::is_directory(path)) throw FileError(std::string(what) + " " + path + " is a directory");
  // A pipe or a device is written directly, not beside it.
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) return;
  fs::path directory = fs::path(path).parent_path();
  if (directory.empty()) directory = ".";
  if (!fs::is_directory(directory))
    throw FileError(std::string(what) + " " + path + ": no directory " + directory.string());
  if (::access(directory.c_str(), W_OK) != 0)
    throw FileError(std::string(what) + " " + path + ": cannot write in " + directory.string());
  if (fs::exists(path) && ::access(path.c_str(), W_OK) != 0)
    throw FileError(std::string(what) + " " + path + " is read-only");
}

}  // namespace tools

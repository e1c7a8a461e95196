// Every file the tools write appears whole or not at all: the bytes go to a temporary file
// of a unique name beside the target, are flushed and synced, and the temporary is renamed
// over the target; a failure leaves what the target held and removes the temporary.
#pragma once
#include <string>
#include <string_view>

namespace tools {

// The file a write to `path` replaces: a symbolic link is followed, so that the link stays
// and its target gets the new contents. The path itself when nothing is there yet.
std::string ResolvedOutputPath(const std::string &path);

// Refuses early a file the run will write at its end (--board-state, --flash-image): a path
// that is a directory or whose directory cannot be written is a file error before anything
// reaches the library, not after the library has acted. A read-only file is refused too:
// it is not replaced behind its owner's back.
void RequireWritableFile(const std::string &path, const char *what);

// A file written in pieces that takes the target's name only at Commit. Not committed (an
// error, an exception on the way): the temporary is removed and the target kept as it was.
// A target that is not a regular file (a terminal, a pipe, /dev/null) is written directly:
// it has no contents to keep, and renaming over it would replace the device itself. A regular
// file with other names (hard links) gets its new contents whole in the temporary and then
// copied into it, saying so: a rename would split its names into two files.
class AtomicFile {
 public:
  // Creates the temporary; `what` names the file in errors ("the backup"). Throws FileError
  // when it cannot be created.
  AtomicFile(const std::string &path, const char *what);
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Where the pieces go until Commit, for a writer that opens the file by name itself.
  const std::string &TemporaryPath() const { return temporary_; }
  void Write(std::string_view bytes);
  // Syncs the temporary, renames it over the target and syncs the directory, so that the
  // new name survives a power loss. Throws FileError (the target is then as it was).
  void Commit();

 private:
  void Fail(const std::string &doing, int error);
  void CopyIntoTarget();
  std::string path_, target_, temporary_, what_;
  int fd_ = -1;
  bool committed_ = false;
  bool direct_ = false;  // the target itself, not a temporary
  bool inPlace_ = false;  // a target of several names: the temporary is copied into it
};

// The whole of `bytes` into `path`, through an AtomicFile.
void WriteFileAtomically(const std::string &path, std::string_view bytes, const char *what);

}  // namespace tools

// What the tools' exit codes mean, and the errors that map onto them.
#pragma once
#include <stdexcept>
#include <string>

namespace tools {

inline constexpr int kExitSuccess = 0;
// The library, an item or the firmware refused or failed.
inline constexpr int kExitRefused = 1;
// The command line or a file was wrong; nothing reached the library.
inline constexpr int kExitUsage = 2;

// A command-line argument that cannot be taken as given.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be read, written or used.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the run writes after the library has acted that could not be written: the library
// was reached, so the run fails (1) rather than claiming that nothing did (2).
class LateFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs a write that comes after the library has acted; its FileError becomes a LateFileError.
template <class Write>
void WriteAfterLibrary(Write write) {
  try {
    write();
  } catch (const FileError &e) {
    throw LateFileError(e.what());
  }
}

}  // namespace tools

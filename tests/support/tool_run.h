// Runs a command-line tool as a user would, in its own process, and keeps its two output streams
// apart.
#pragma once
#include <filesystem>
#include <string>

namespace support {

struct ToolRun {
  int exitCode = -1;  // -1 when the tool did not exit normally
  std::string out;    // standard output
  std::string err;    // standard error
  std::string Both() const { return out + err; }
};

// arguments: already quoted for the shell.
ToolRun RunTool(const std::string &program, const std::string &arguments);
// Both streams into one pipe, as a user's `2>&1 | less` sees them; all of it in `out`.
ToolRun RunToolMerged(const std::string &program, const std::string &arguments);

std::string Quote(const std::string &text);

// A scratch directory per test, removed afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::filesystem::path &Path() const { return dir_; }
  // The quoted path of a file in it, for a command line.
  std::string At(const std::string &name) const { return Quote((dir_ / name).string()); }

 private:
  std::filesystem::path dir_;
};

}  // namespace support

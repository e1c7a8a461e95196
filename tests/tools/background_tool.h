// A tool run in the background, so that a test can race it, signal it or kill it; its two
// streams go to files.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace support {

// The whole file (images are 16 MiB: one read); empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path &path);

class BackgroundTool {
 public:
  // arguments: already quoted for the shell. Streams go to files in `streams`.
  BackgroundTool(const std::string &program, const std::string &arguments,
                 const std::filesystem::path &streams);
  pid_t Pid() const { return pid_; }
  // The exit status (-1: ended by a signal).
  int Wait();
  std::string Out() const { return ReadWholeFile(out_); }
  std::string Err() const { return ReadWholeFile(err_); }
  // Until its standard error holds `text`; false when it did not within a generous bound.
  bool AwaitError(const std::string &text) const;

 private:
  pid_t pid_ = -1;
  std::string program_, arguments_;
  std::filesystem::path out_, err_;
};

}  // namespace support

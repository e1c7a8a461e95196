// A record of every tool run of a test program, kept when TOOL_RUN_RECORD names a directory:
// the command, its exit status, both streams and the files of the scratch directories
// afterwards, with what varies from run to run (scratch paths, the checkout's paths, times)
// replaced by placeholders, so two records of the same code compare equal
// (scripts/record-tool-runs.sh).
#pragma once
#include <filesystem>
#include <string>

namespace support {

// One run, appended to the test's own file in the record directory; nothing when not recording.
// merged: both streams went into `out`.
void RecordToolRun(const std::string &program, const std::string &arguments, int exitCode,
                   const std::string &out, const std::string &err, bool merged);

// The scratch directories whose files each record lists.
void WatchScratchDirectory(const std::filesystem::path &dir);
void ForgetScratchDirectory(const std::filesystem::path &dir);

}  // namespace support

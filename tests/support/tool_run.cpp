/*
 * Builds a shell command, runs it through popen, reads its output to the end, turns the wait
 * status into an exit code and passes the result to RecordToolRun. A popen pipe carries one
 * stream, so the split variant takes standard error through a temporary file. Scratch directories
 * register with the recorder while they exist, so runs made in that time are recorded with their
 * files.
 */
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/tool_record.h"

namespace support {

std::string Quote(const std::string &text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ToolRun RunTool(const std::string &program, const std::string &arguments) {
  ToolRun run;
  std::string errPath = (std::filesystem::temp_directory_path() /
                         ("tool-stderr-" + std::to_string(getpid()) + ".txt"))
                            .string();
  std::string command = Quote(program) + " " + arguments + " 2>" + Quote(errPath);
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
  int status = pclose(pipe);
  // exitCode keeps its -1 when pclose fails or the shell did not exit normally.
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream err(errPath);
  run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(errPath);
  RecordToolRun(program, arguments, run.exitCode, run.out, run.err, false);
  return run;
}

ToolRun RunToolMerged(const std::string &program, const std::string &arguments) {
  ToolRun run;
  // The braces make the redirection cover the whole command, even when arguments contains a pipe.
  std::string command = "{ " + Quote(program) + " " + arguments + "; } 2>&1";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, n);
  int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  RecordToolRun(program, arguments, run.exitCode, run.out, "", true);
  return run;
}

ScratchDirectory::ScratchDirectory() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "tool";
  // Parameterised tests have slashes in their names, which would make nested directories.
  for (char &c : name)
    if (c == '/') c = '-';
  dir_ = std::filesystem::temp_directory_path() / ("tool-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  WatchScratchDirectory(dir_);
}

ScratchDirectory::~ScratchDirectory() {
  ForgetScratchDirectory(dir_);
  // The overload with an error code does not throw on a failed removal, as a destructor must not.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace support

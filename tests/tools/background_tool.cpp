/*
 * Starts a shell command in a forked child with its streams sent to files, leaving the test free
 * to act meanwhile. Out, Err and AwaitError read those files afresh on each call, so they show
 * what has been written so far. Wait reaps the child and then records the run, so it belongs at
 * the end and is called once.
 */
#include "tests/tools/background_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/tool_record.h"
#include "tests/support/tool_run.h"

namespace support {

std::string ReadWholeFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (!in) return text;
  in.seekg(0, std::ios::end);
  text.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // The bytes actually read set the length: a file cut short after it was measured would otherwise
  // end in NULs.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

BackgroundTool::BackgroundTool(const std::string &program, const std::string &arguments,
                               const std::filesystem::path &streams)
    : program_(program), arguments_(arguments) {
  // Keeps the files of several tools in one process apart: run412-0.out, then run412-1.out.
  static int serial = 0;
  const std::string stem = "run" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  out_ = streams / (stem + ".out");
  err_ = streams / (stem + ".err");
  // exec: the pid is the tool's own, not a shell's.
  const std::string command = "exec " + Quote(program) + " " + arguments + " >" +
                              Quote(out_.string()) + " 2>" + Quote(err_.string());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
}

int BackgroundTool::Wait() {
  int status = 0;
  // A signal handled by the test process can interrupt the wait, which is then repeated.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  RecordToolRun(program_, arguments_, exitCode, Out(), Err(), false);
  return exitCode;
}

bool BackgroundTool::AwaitError(const std::string &text) const {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < end;) {
    // The whole file is searched each time, so text written in two pieces is still found.
    if (Err().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace support

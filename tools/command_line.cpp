#include "tools/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/exit_codes.h"
#include "tools/signal_hold.h"

#ifndef BOARD_TOOLS_VERSION
#define BOARD_TOOLS_VERSION "0"
#endif

namespace tools {
namespace {

std::string g_programName = "tool";

// What the body's result was, once a held stop signal came during it.
int StopAfterHeldSignal(int status) {
  if (const int signal = ReleaseStopSignals()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: stopping for %s now that the write is done\n", g_programName.c_str(),
                 StopSignalName(signal));
  }
  return status;
}

}  // namespace

const char *ProgramName() { return g_programName.c_str(); }

void PrepareApp(CLI::App &app, const char *programName) {
  g_programName = programName;
  app.name(programName);
  app.fallthrough();
  app.set_version_flag("--version", std::string(programName) + " " + BOARD_TOOLS_VERSION);
  app.footer(
      "Exit status: 0 success; 1 the library, an item or the firmware refused or failed; "
      "2 a usage or file error (nothing reached the library).");
}

CLI::Validator FileName() {
  // CLI11 takes a returned empty string as a pass and any other as the error message.
  return CLI::Validator(
      [](std::string &name) { return name.empty() ? std::string("an empty file name") : ""; },
      "FILE");
}

void RequireWritableFile(const std::string &path, const char *what) {
  namespace fs = std::filesystem;
  if (fs::is_directory(path)) throw FileError(std::string(what) + " " + path + " is a directory");
  fs::path directory = fs::path(path).parent_path();
  if (directory.empty()) directory = ".";
  if (!fs::is_directory(directory))
    throw FileError(std::string(what) + " " + path + ": no directory " + directory.string());
  if (::access(directory.c_str(), W_OK) != 0)
    throw FileError(std::string(what) + " " + path + ": cannot write in " + directory.string());
  if (fs::exists(path) && ::access(path.c_str(), W_OK) != 0)
    throw FileError(std::string(what) + " " + path + " is read-only");
}

int RunCommandLine(CLI::App &app, int argc, char **argv, const std::function<int()> &body) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // CLI11's own codes say which parser rule failed; users see only ours.
    return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
  }
  // Whatever the body has printed so far must come out ahead of any error line.
  try {
    return StopAfterHeldSignal(body());
  } catch (const UsageError &e) {
    StopAfterHeldSignal(0);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", app.get_name().c_str(),
                 e.what());
    return kExitUsage;
  } catch (const FileError &e) {
    StopAfterHeldSignal(0);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), e.what());
    return kExitUsage;
  } catch (const std::exception &e) {
    StopAfterHeldSignal(0);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), e.what());
    return kExitRefused;
  }
}

}  // namespace tools

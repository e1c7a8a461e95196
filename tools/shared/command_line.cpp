#include "tools/shared/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "json_fields/shown_text.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/shared/signal_hold.h"

#ifndef BOARD_TOOLS_VERSION
#define BOARD_TOOLS_VERSION "0"
#endif

namespace tools {
namespace {

// What the body's result was, once a held stop signal came during it.
int StopAfterHeldSignal(int status) {
  if (const int signal = ReleaseStopSignals()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: stopping for %s now that the write is done\n", ProgramName(),
                 StopSignalName(signal));
  }
  return status;
}

// A word where a subcommand belongs that names none: the parser calls it an argument it did
// not expect, or asks for a subcommand; the user is told which word is not one.
std::optional<std::string> UnknownSubcommand(const CLI::App &app) {
  const auto commands = app.get_subcommands({});
  if (commands.empty() || !app.get_subcommands().empty()) return std::nullopt;
  const std::vector<std::string> rest = app.remaining();
  if (rest.empty() || rest.front().empty() || rest.front()[0] == '-') return std::nullopt;
  std::string names;
  for (size_t i = 0; i < commands.size(); ++i)
    names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
  return rest.front() + " is not a subcommand of " + app.get_name() + "; the subcommands are " +
         names;
}

// --version runs without a subcommand.
bool AloneGiven(const CLI::App &app) {
  const CLI::Option *option = app.get_option_no_throw("--version");
  return option && option->count() > 0;
}

}  // namespace

const char *PackageVersion() { return BOARD_TOOLS_VERSION; }

void PrepareApp(CLI::App &app, const char *programName) {
  SetProgramName(programName);
  app.name(programName);
  app.fallthrough();
  app.footer(
      "Exit status: 0 success; 1 the library, an item or the firmware refused or failed; "
      "2 a usage or file error (nothing reached the library).");
}

CLI::Validator FileName() {
  return CLI::Validator(
      [](std::string &name) { return name.empty() ? std::string("an empty file name") : ""; },
      "FILE");
}

bool GivenBeforeParsing(int argc, char **argv, const char *name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

int RunCommandLine(CLI::App &app, int argc, char **argv, const std::function<int()> &body,
                   const std::function<int()> &alone) {
  // Known before the parse, so that an error of the parse itself keeps standard output JSON.
  const bool json = GivenBeforeParsing(argc, argv, "--json");
  // One line on standard error, worded the same whoever found the error; with --json also a
  // document on standard output. What the body has printed so far comes out ahead of it.
  // A message that carries an argument or a file name as given shows it as every message does.
  auto fail = [&](const char *kind, const std::string &given, int status) {
    const std::string message = json_fields::ShownText(given);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), message.c_str());
    if (json) PrintJson({{"error", message}, {"errorKind", kind}, {"exitStatus", status}});
    return status;
  };
  auto run = [&](const std::function<int()> &what) {
    try {
      return StopAfterHeldSignal(what());
    } catch (const UsageError &e) {
      StopAfterHeldSignal(0);
      return fail("usage", e.what(), kExitUsage);
    } catch (const FileError &e) {
      StopAfterHeldSignal(0);
      return fail("file", e.what(), kExitUsage);
    } catch (const std::exception &e) {
      StopAfterHeldSignal(0);
      return fail("failure", e.what(), kExitRefused);
    }
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &e) {
    // --help is CLI11's success; its own codes say which parser rule failed, users see only
    // ours. --version needs no subcommand: the options are all read by the time the parser
    // finds it missing.
    if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    if (alone && AloneGiven(app) && dynamic_cast<const CLI::RequiredError *>(&e))
      return run(alone);
    return fail("usage", UnknownSubcommand(app).value_or(e.what()), kExitUsage);
  }
  return run(alone && AloneGiven(app) ? alone : body);
}

}  // namespace tools

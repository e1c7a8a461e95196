// How both tools read their command line: options before or after the subcommand,
// --version, and exit codes that keep to 0, 1 and 2 whatever goes wrong.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>

namespace tools {

// Call before adding subcommands, so that they accept the main options too.
void PrepareApp(CLI::App &app, const char *programName);

// Parses argv and runs `body`. --help and --version exit 0; a parse error, a
// UsageError or a FileError prints one line on standard error and exits 2;
// otherwise the exit code is the body's.
int RunCommandLine(CLI::App &app, int argc, char **argv, const std::function<int()> &body);

}  // namespace tools

// How both tools read their command line: options before or after the subcommand,
// errors in one line, and exit codes that keep to 0, 1 and 2 whatever goes wrong.
#pragma once
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "tools/shared/program_name.h"

namespace tools {

// The package's version, from the build: one place for every tool and the docs it makes.
const char *PackageVersion();

// Call before adding subcommands, so that they accept the main options too. It names the
// program for the tools' pieces (program_name.h).
void PrepareApp(CLI::App &app, const char *programName);

// For options that name a file: an empty name is refused instead of meaning "no file".
CLI::Validator FileName();

// Whether an option was given on a command line not parsed yet (up to any "--"): for what must
// be known before the parse or when it fails.
bool GivenBeforeParsing(int argc, char **argv, const char *name);

// Parses argv and runs `body`. --help exits 0; a parse error, a
// UsageError or a FileError prints one line on standard error, named by the tool, and exits
// 2 (any other exception 1); with --json the error is also a JSON document on standard
// output. Otherwise the exit code is the body's. A stop signal the body held (signal_hold.h)
// is acted on here, once the body is done: the run says so and ends with the body's code.
// `alone`, when given, runs instead of the body for --version, which needs no subcommand.
int RunCommandLine(CLI::App &app, int argc, char **argv, const std::function<int()> &body,
                   const std::function<int()> &alone = nullptr);

}  // namespace tools

// A tool's man page and its bash completion, made from its command table and its help texts
// by the tool itself (TOOL --generate man|bash, a command line of its own that the help does
// not show), so that neither can drift from the command line they describe. The build writes
// them; the docs check reads them.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace tools {

struct ToolShape;

// Whether the command line is exactly --generate WHAT.
bool IsGenerateRequest(int argc, char **argv);
// "man": the page in groff; "bash": the completion script. Prints it and returns the exit
// status (2 for anything else).
int Generate(const CLI::App &app, const ToolShape &shape, const std::string &what);

}  // namespace tools

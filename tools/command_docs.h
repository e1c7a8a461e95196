// A tool's man page and its bash completion, made from its command table and its help texts
// by the tool itself (the hidden --generate option), so that neither can drift from the
// command line they describe. The build writes them; the docs check reads them.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

namespace tools {

struct ToolShape;

void AddGenerateOption(CLI::App &app, std::string &what);
// "man": the page in groff; "bash": the completion script. Prints it and returns the exit
// status; anything else is a UsageError.
int Generate(const CLI::App &app, const ToolShape &shape, const std::string &what);

}  // namespace tools

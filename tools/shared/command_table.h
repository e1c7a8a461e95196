// A tool as one table: a row per subcommand with its name, help, its own arguments, the
// tool's options it uses, the files it reads and writes, whether it asks before writing the
// real hardware, and the function that runs it. What holds for every subcommand is done here
// once, from the rows: a tool's option given to a subcommand that does not use it is refused,
// no output is one of the run's other files, and the rows that ask get their answer. The man
// page and the shell completion are made from the same rows (command_docs.h), so a new
// subcommand is one row and one function (docs/adding-a-command.md).
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/shared/command_docs.h"
#include "tools/shared/command_line.h"
#include "tools/shared/distinct_files.h"

namespace tools {

// The tool's own options (given before or after the subcommand), one bit each: a row says
// which it uses by or-ing them. The tool names the bits.
using OptionSet = uint32_t;

// One of the tool's own options as the rows name it. `needs`: the option does nothing
// unless one of these is given too (--no-wait without a file whose lock it would wait for).
struct ToolOption {
  const char *name;
  OptionSet bit;
  OptionSet needs = 0;
};

// A subcommand. `reads` and `writes` name its own arguments that are files, space-separated
// ("IMAGE", "OUT"); `asks`: on a board whose hardware is written for real it asks first, and
// the tool's answering option (--yes) is used by it and by no other row.
template <class Context>
struct Command {
  const char *name;
  const char *help;
  void (*arguments)(CLI::App &command, Context &context);  // null: it takes none
  OptionSet uses;
  const char *reads;
  const char *writes;
  bool asks;
  int (*run)(Context &context);
};

// What the rows' facts are without their functions: for the checks and the generated docs.
struct CommandFacts {
  const char *name;
  const char *help;
  OptionSet uses;
  const char *reads;
  const char *writes;
  bool asks;
};

// The files a run names through the tool's own options: read only, read and written back
// (a board state), written only (a recording).
struct ToolFiles {
  std::vector<NamedFile> inputs, kept, outputs;
};

// A section of the man page that the rows cannot tell (files, environment, examples, safety).
// Paragraphs are separated by a blank line; one that starts with "$ " is a command to show as
// typed, and one of the form "TERM\tTEXT" a term with its explanation.
struct PageSection {
  const char *title;
  const char *text;
};

template <class Context>
struct Tool {
  const char *name;
  // The first line of --help; it names the board the run is on, so it is made at run time.
  std::string (*description)(int argc, char **argv);
  void (*options)(CLI::App &app, Context &context);  // the tool's own options
  std::span<const ToolOption> toolOptions;
  OptionSet answers;  // the option that answers the question of the rows that ask
  std::span<const Command<Context>> commands;
  const char *defaultCommand;  // run when none is named; null: one must be
  ToolFiles (*files)(const Context &context);
  // Once the checks have passed, before the row runs: what every row takes from the tool's
  // options, and whether this one asks before writing.
  void (*begin)(Context &context, bool asks);
  // --version: the package version and what the tool's library says of itself.
  int (*version)(Context &context);
  std::span<const PageSection> page;
};

// The shape of a tool without its context type, for the checks below and the docs.
struct ToolShape {
  const char *name;
  std::span<const ToolOption> toolOptions;
  OptionSet answers;
  std::vector<CommandFacts> commands;
  const char *defaultCommand;
  std::span<const PageSection> page;
};

// The tool's options a row uses: its own column, and the answering option where it asks.
OptionSet UsedOptions(const ToolShape &shape, const CommandFacts &command);
// The names of these options, in the tool's order.
std::vector<std::string> OptionNames(const ToolShape &shape, OptionSet bits);
// The words of a row's file column.
std::vector<std::string> FileRoles(const char *column);

// Which row the command line chose. Throws UsageError when none was named and the tool has
// no default, and for a tool option given to a row that does not use it, naming both.
size_t ChosenCommand(const CLI::App &app, const ToolShape &shape);

// The run's files, the tool's options' and the chosen row's own, refused (UsageError) when an
// output is another of them (distinct_files.h).
void RequireDistinctRunFiles(const CLI::App &command, const CommandFacts &facts,
                             const ToolFiles &files);

template <class Context>
ToolShape ShapeOf(const Tool<Context> &tool) {
  ToolShape shape{tool.name, tool.toolOptions, tool.answers, {}, tool.defaultCommand, tool.page};
  for (const Command<Context> &c : tool.commands)
    shape.commands.push_back({c.name, c.help, c.uses, c.reads, c.writes, c.asks});
  return shape;
}

// The whole run of a tool: its command line read into one context, the checks made from the
// rows, then the row's function; exit codes as RunCommandLine keeps them.
template <class Context>
int RunTool(const Tool<Context> &tool, int argc, char **argv) {
  CLI::App app{tool.description(argc, argv)};
  PrepareApp(app, tool.name);
  app.add_flag("--version")->description("Display program version information and exit");
  Context context;
  tool.options(app, context);
  app.require_subcommand(tool.defaultCommand ? 0 : 1, 1);
  for (const Command<Context> &c : tool.commands) {
    CLI::App *command = app.add_subcommand(c.name, c.help);
    if (c.arguments) c.arguments(*command, context);
  }
  const ToolShape shape = ShapeOf(tool);
  if (IsGenerateRequest(argc, argv)) return Generate(app, shape, argv[2]);
  return RunCommandLine(app, argc, argv, [&] {
    const size_t index = ChosenCommand(app, shape);
    const Command<Context> &row = tool.commands[index];
    RequireDistinctRunFiles(*app.get_subcommand(row.name), shape.commands[index],
                            tool.files(context));
    if (tool.begin) tool.begin(context, row.asks);
    return row.run(context);
  }, [&] { return tool.version(context); });
}

}  // namespace tools

#include "tools/shared/command_table.h"

#include <sstream>
#include <stdexcept>

#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string> &names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}


bool Given(const CLI::App &app, const char *name) {
  const CLI::Option *option = app.get_option_no_throw(name);
  return option && option->count() > 0;
}

// An option of the tool without its row would go with every subcommand unchecked: the tool
// is refused whole, so that the first run of any test shows the missing row.
void RequireRowsForEveryOption(const CLI::App &app, const ToolShape &shape) {
  for (const CLI::Option *option : app.get_options()) {
    const std::string name = option->get_name();
    if (option->get_positional() || name == "--help" || name == "--version") continue;
    bool listed = false;
    for (const ToolOption &row : shape.toolOptions) listed = listed || name == row.name;
    if (!listed) throw std::logic_error(name + " has no row among the tool's options");
  }
}

void RefuseUnusedOptions(const CLI::App &app, const ToolShape &shape,
                         const CommandFacts &command) {
  RequireRowsForEveryOption(app, shape);
  OptionSet given = 0;
  for (const ToolOption &option : shape.toolOptions)
    if (Given(app, option.name)) given |= option.bit;
  for (const ToolOption &option : shape.toolOptions) {
    if (!(given & option.bit)) continue;
    if (!(UsedOptions(shape, command) & option.bit)) {
      std::vector<std::string> users;
      for (const CommandFacts &other : shape.commands)
        if (UsedOptions(shape, other) & option.bit) users.push_back(other.name);
      throw UsageError(std::string(option.name) + " goes with " + Listed(users) + " only; " +
                       command.name + " does not use it");
    }
    if (option.needs && !(given & option.needs))
      throw UsageError(std::string(option.name) + " goes with " +
                       Listed(OptionNames(shape, option.needs)) + " only; without it " + command.name +
                       " does not use it");
  }
}

std::vector<NamedFile> ArgumentFiles(const CLI::App &command, const char *roles) {
  std::vector<NamedFile> files;
  for (const std::string &role : FileRoles(roles)) {
    const CLI::Option *option = command.get_option_no_throw(role);
    if (!option) continue;
    for (const std::string &path : option->results()) files.push_back({role, path});
  }
  return files;
}

}  // namespace

OptionSet UsedOptions(const ToolShape &shape, const CommandFacts &command) {
  return command.uses | (command.asks ? shape.answers : 0);
}

std::vector<std::string> OptionNames(const ToolShape &shape, OptionSet bits) {
  std::vector<std::string> names;
  for (const ToolOption &option : shape.toolOptions)
    if (option.bit & bits) names.push_back(option.name);
  return names;
}

std::vector<std::string> FileRoles(const char *column) {
  std::vector<std::string> words;
  std::istringstream in(column ? column : "");
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

size_t ChosenCommand(const CLI::App &app, const ToolShape &shape) {
  const auto chosen = app.get_subcommands();
  const std::string name = !chosen.empty()      ? chosen.front()->get_name()
                           : shape.defaultCommand ? shape.defaultCommand
                                                  : "";
  if (name.empty()) throw UsageError("A subcommand is required");
  for (size_t i = 0; i < shape.commands.size(); ++i)
    if (name == shape.commands[i].name) {
      RefuseUnusedOptions(app, shape, shape.commands[i]);
      return i;
    }
  throw UsageError(name + " has no row in the command table");
}

void RequireDistinctRunFiles(const CLI::App &command, const CommandFacts &facts,
                             const ToolFiles &files) {
  // Inputs before outputs, the tool's own around the row's, so that a refusal names the
  // pair a user would look at first.
  std::vector<NamedFile> inputs = files.inputs, outputs = files.kept;
  for (const NamedFile &file : ArgumentFiles(command, facts.reads)) inputs.push_back(file);
  inputs.insert(inputs.end(), files.kept.begin(), files.kept.end());
  for (const NamedFile &file : ArgumentFiles(command, facts.writes)) outputs.push_back(file);
  outputs.insert(outputs.end(), files.outputs.begin(), files.outputs.end());
  RequireDistinctFiles(inputs, outputs);
}

}  // namespace tools

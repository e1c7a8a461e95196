/*
 * Prints a tool's man page or bash completion script, both derived from its CLI11 app and its
 * command table. Generate picks one of the two and buffers it before writing to standard output.
 * ManPage goes through the tool's options, then each command, then the extra page sections;
 * Completion gathers commands, options and argument kinds and fills them into kCompletionScript.
 * Both look commands up by name in the app, so its subcommands must be registered before Generate
 * is called.
 */
#include "tools/shared/command_docs.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "tools/shared/command_table.h"
#include "tools/shared/exit_codes.h"

#ifndef BOARD_TOOLS_VERSION
#define BOARD_TOOLS_VERSION "0"
#endif

namespace tools {
namespace {

using Options = std::vector<const CLI::Option *>;

// CLI11 leaves an option with an empty group out of --help, so Named leaves it out too.
bool Hidden(const CLI::Option *option) { return option->get_group().empty(); }

// The options of a command line as its --help lists them, without --help itself.
Options Named(const CLI::App &app) {
  Options named;
  for (const CLI::Option *o : app.get_options())
    if (!o->get_positional() && !Hidden(o) && o->get_name() != "--help") named.push_back(o);
  return named;
}

Options Positionals(const CLI::App &app) {
  Options positionals;
  for (const CLI::Option *o : app.get_options())
    if (o->get_positional()) positionals.push_back(o);
  return positionals;
}

bool TakesFile(const CLI::Option *option) {
  // CLI11 appends the descriptions of an option's checks to its type name, as in TEXT:FILE, so
  // FILE is looked for anywhere in it.
  return option->get_type_name().find("FILE") != std::string::npos;
}

bool TakesValue(const CLI::Option *option) { return !option->get_type_name().empty(); }

bool Contains(const std::vector<std::string> &words, const std::string &word) {
  for (const std::string &w : words)
    if (w == word) return true;
  return false;
}

std::string Joined(const std::vector<std::string> &words) {
  std::string text;
  for (const std::string &w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

const CLI::App *Subcommand(const CLI::App &app, const CommandFacts &command) {
  // get_subcommand throws when the app has no such subcommand, so each name in the command table
  // must be registered there.
  return app.get_subcommand(command.name);
}

// ---- the man page ----

// Text for a groff line: backslashes kept, a line that would start with a request character
// taken as text, and the hyphens of an option named in the text ("--flash-image") minus signs,
// as a user types them.
std::string Roff(const std::string &text) {
  std::string out;
  bool lineStart = true, inOption = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // \& prints nothing and only keeps groff from reading the line as a request. It is also added
    // to a text that begins mid-line, such as a default of ".5", where it changes nothing visible.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // The first character of a word decides for the whole word: in "read-only (--flash-image)" the
    // hyphen of read-only stays, while the three in --flash-image become minus signs.
    const bool wordStart = i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])) ||
                           text[i - 1] == '(';
    if (wordStart) inOption = c == '-';
    if (std::isspace(static_cast<unsigned char>(c))) inOption = false;
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && inOption)
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// An option or a command's name, whose hyphens are minus signs a user types.
std::string Literal(const std::string &name) {
  std::string out;
  for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

std::string Metavariable(const CLI::Option *option) {
  // FILE comes first because cutting TEXT:FILE at the colon would give TEXT. Other types lose what
  // their checks added: INT:POSITIVE becomes INT, and a type without : or = stays whole.
  if (TakesFile(option)) return "FILE";
  const std::string type = option->get_type_name();
  return type.substr(0, type.find_first_of(":="));
}

void PageOptions(std::ostream &page, const Options &options) {
  for (const CLI::Option *o : options) {
    page << ".TP\n\\fB" << Literal(o->get_name()) << "\\fR";
    if (TakesValue(o) && !o->get_positional()) page << " \\fI" << Metavariable(o) << "\\fR";
    page << "\n" << Roff(o->get_description());
    if (!o->get_default_str().empty()) page << " (default: " << Roff(o->get_default_str()) << ")";
    page << "\n";
  }
}

std::string Synopsis(const CLI::App &command) {
  std::string line = "\\fB" + Literal(command.get_name()) + "\\fR";
  for (const CLI::Option *o : Named(command))
    line += " [\\fB" + Literal(o->get_name()) + "\\fR" +
            (TakesValue(o) ? " \\fI" + Metavariable(o) + "\\fR" : "") + "]";
  for (const CLI::Option *o : Positionals(command)) {
    std::string name = "\\fI" + o->get_name() + "\\fR";
    if (o->get_items_expected_max() > 1) name += "...";
    line += " " + (o->get_required() ? name : "[" + name + "]");
  }
  return line;
}

void PageCommand(std::ostream &page, const CLI::App &app, const ToolShape &shape,
                 const CommandFacts &command) {
  const CLI::App &sub = *Subcommand(app, command);
  page << ".SS \"" << Synopsis(sub) << "\"\n" << Roff(command.help) << ".\n";
  Options own = Positionals(sub);
  for (const CLI::Option *o : Named(sub)) own.push_back(o);
  PageOptions(page, own);
  // These belong to the tool, not the command, so they are only named here; their descriptions
  // stand once under OPTIONS.
  const std::vector<std::string> used = OptionNames(shape, UsedOptions(shape, command));
  page << ".PP\nOptions of the tool it uses:";
  if (used.empty()) page << " none";
  for (size_t i = 0; i < used.size(); ++i) page << (i ? ", " : " ") << "\\fB" << Literal(used[i]) << "\\fR";
  page << ".\n";
  for (const auto &[verb, roles] : {std::pair{"Reads", command.reads}, {"Writes", command.writes}}) {
    const std::vector<std::string> files = FileRoles(roles);
    if (files.empty()) continue;
    page << ".br\n" << verb;
    for (size_t i = 0; i < files.size(); ++i)
      page << (i ? ", " : " ") << "\\fI" << Literal(files[i]) << "\\fR";
    page << ".\n";
  }
  if (command.asks)
    page << ".br\nOn a board whose hardware is written for real, it asks first ("
         << "\\fB" << Literal(Joined(OptionNames(shape, shape.answers))) << "\\fR answers yes).\n";
  // defaultCommand is null for a tool without one, so it is tested before a std::string is built
  // from it.
  if (shape.defaultCommand && std::string(shape.defaultCommand) == command.name)
    page << ".br\nRun when no command is named.\n";
}

void PageSectionText(std::ostream &page, const PageSection &section) {
  page << ".SH " << section.title << "\n";
  std::string text = section.text;
  size_t start = 0;
  while (start < text.size()) {
    // Blank lines separate paragraphs. The last one may have no separator; end is then the text's
    // length, and start = end + 2 ends the loop.
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    start = end + 2;
    // The "$ " test comes before the tab test, so a command line containing a tab stays an
    // unfilled example. Otherwise the first tab splits a term from its description.
    if (paragraph.rfind("$ ", 0) == 0) {
      page << ".PP\n.nf\n.RS 4\n" << Roff(paragraph) << "\n.RE\n.fi\n";
    } else if (const size_t tab = paragraph.find('\t'); tab != std::string::npos) {
      page << ".TP\n\\fB" << Roff(paragraph.substr(0, tab)) << "\\fR\n"
           << Roff(paragraph.substr(tab + 1)) << "\n";
    } else {
      page << ".PP\n" << Roff(paragraph) << "\n";
    }
  }
}

std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void ManPage(std::ostream &page, const CLI::App &app, const ToolShape &shape) {
  // The third argument, the date, is left empty, so the page does not change from one day to the
  // next.
  page << ".TH \"" << Literal(Upper(shape.name)) << "\" \"1\" \"\" \"kesta_board_access "
       << BOARD_TOOLS_VERSION << "\" \"User Commands\"\n";
  page << ".SH NAME\n" << Literal(shape.name) << " \\- " << Roff(app.get_description()) << "\n";
  page << ".SH SYNOPSIS\n\\fB" << Literal(shape.name)
       << "\\fR [\\fIOPTION\\fR...] " << (shape.defaultCommand ? "[\\fICOMMAND\\fR]" : "\\fICOMMAND\\fR")
       << " [\\fIARGUMENT\\fR...]\n";
  page << ".SH DESCRIPTION\n" << Roff(app.get_description()) << "\n.PP\n"
       << "Options of the tool may come before or after the command. An option of the tool "
          "that the command does not use is refused, as is an output that is one of the run's "
          "other files; every error is one line on standard error.\n";
  page << ".SH OPTIONS\n";
  PageOptions(page, Named(app));
  page << ".SH COMMANDS\n";
  for (const CommandFacts &command : shape.commands) PageCommand(page, app, shape, command);
  // The footer of the tool's --help serves as this section, so text added to the footer for
  // another purpose would appear here.
  page << ".SH \"EXIT STATUS\"\n" << Roff(app.get_footer()) << "\n";
  for (const PageSection &section : shape.page) PageSectionText(page, section);
}

// ---- the bash completion ----


std::string FunctionName(const ToolShape &shape) {
  // For a tool named board-dump this gives _board_dump, the name that complete -F registers and
  // the prefix of the _ids helper.
  std::string name = "_";
  for (const char *c = shape.name; *c; ++c) name += *c == '-' ? '_' : *c;
  return name;
}

// The completion function, whatever the tool: its words between @...@. A word is completed
// by what the command line so far makes of it: an option's value (a file, or nothing to
// offer), an option of the command named (or of the tool, before one is), the command, or the
// command's next argument by its kind (a file, an item id from list --json, or nothing).
constexpr const char *kCompletionScript = R"script(# bash completion for @TOOL@, made by @TOOL@ --generate bash from its command table.
@NAME@_ids() {
  "$1" list --json --no-values 2>/dev/null |
    sed -n -e 's/^ *"id": "0x\([0-9A-F]*\)",$/\1/p' -e 's/^ *"name": "",$/-/p' |
    awk '$0 == "-" { id = ""; next } id != "" { print id } { id = $0 } END { if (id != "") print id }'
}
@NAME@() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local files=" @FILES@ " values=" @VALUES@ "
  local command= positional=0 i word
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $files$values == *" $word "* ]]; then ((i++)); continue; fi
    [[ $word == -* ]] && continue
    if [[ -z $command ]]; then command=$word; else ((positional++)); fi
  done
  COMPREPLY=()
  if [[ $files == *" $prev "* ]]; then COMPREPLY=($(compgen -f -- "$cur")); return; fi
  if [[ $values == *" $prev "* ]]; then return; fi
  local options kinds kind
  case $command in
    '') options="--help --version @OPTIONS@"; kinds=command ;;
@CASES@    *) return ;;
  esac
  if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W "$options" -- "$cur")); return; fi
  if [[ $kinds == command ]]; then
    COMPREPLY=($(compgen -W "@COMMANDS@" -- "$cur")); return
  fi
  kinds=($kinds)
  kind=${kinds[positional]:-}
  [[ -z $kind && ${kinds[-1]:-} == *... ]] && kind=${kinds[-1]}
  case ${kind%...} in
    file) COMPREPLY=($(compgen -f -- "$cur")) ;;
    id) COMPREPLY=($(compgen -W "$(@NAME@_ids "${COMP_WORDS[0]}")" -- "${cur^^}")) ;;
  esac
}
complete -o filenames -F @NAME@ @TOOL@
)script";

std::string Replaced(std::string text, const std::string &word, const std::string &by) {
  // The search resumes after the inserted text, so a replacement that contains the word is not
  // replaced again. The word must not be empty: it would match at every position and the loop
  // would not end.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
    text.replace(at, word.size(), by);
  return text;
}

// A command's case of the completion: its options (the tool's it uses, then its own) and the
// kinds of its arguments in order ("file", "id", "none"; "..." after one of several values).
std::string CompletionCase(const CLI::App &app, const ToolShape &shape, const CommandFacts &c) {
  const CLI::App &sub = *Subcommand(app, c);
  std::vector<std::string> options = OptionNames(shape, UsedOptions(shape, c)), kinds;
  for (const CLI::Option *o : Named(sub)) options.push_back(o->get_name());
  options.push_back("--help");
  const std::vector<std::string> reads = FileRoles(c.reads), writes = FileRoles(c.writes);
  for (const CLI::Option *o : Positionals(sub)) {
    const std::string role = o->get_name();
    // A positional counts as a file when its name is among the roles the command reads or writes,
    // so the names in the app and the table must agree. The script picks a kind by position, so an
    // argument with nothing to offer still needs "none" to hold its place; without it, the kinds
    // after it would shift forward by one.
    const std::string kind = Contains(reads, role) || Contains(writes, role) ? "file"
                             : role == "ID"                                  ? "id"
                                                                             : "none";
    // The script repeats a last kind that ends in dots for further arguments: with kinds="id
    // file...", the second, third and fourth are all completed as files.
    kinds.push_back(o->get_items_expected_max() > 1 ? kind + "..." : kind);
  }
  return "    " + std::string(c.name) + ") options=\"" + Joined(options) + "\"; kinds=\"" +
         Joined(kinds) + "\" ;;\n";
}

void Completion(std::ostream &out, const CLI::App &app, const ToolShape &shape) {
  std::vector<std::string> commands, fileOptions, valueOptions;
  std::vector<const CLI::App *> all{&app};
  std::string cases;
  for (const CommandFacts &c : shape.commands) {
    commands.push_back(c.name);
    all.push_back(Subcommand(app, c));
    cases += CompletionCase(app, shape, c);
  }
  // Every option that takes a value, by whether the value is a file.
  for (const CLI::App *a : all)
    for (const CLI::Option *o : Named(*a))
      if (TakesValue(o)) {
        // The script skips the word after any option in either list, so that in "--board x.json
        // list" the command is list and not x.json. The lists are shared by all commands, hence
        // the check for a name already there.
        std::vector<std::string> &list = TakesFile(o) ? fileOptions : valueOptions;
        if (!Contains(list, o->get_name())) list.push_back(o->get_name());
      }
  std::string script = kCompletionScript;
  // Each word is replaced throughout the script in turn. ~OptionSet{0} has every bit set, which
  // asks for all the tool's options; the script offers them before a command is named.
  for (const auto &[word, by] : {std::pair<std::string, std::string>{"@NAME@", FunctionName(shape)},
                                 {"@TOOL@", shape.name},
                                 {"@FILES@", Joined(fileOptions)},
                                 {"@VALUES@", Joined(valueOptions)},
                                 {"@OPTIONS@", Joined(OptionNames(shape, ~OptionSet{0}))},
                                 {"@CASES@", cases},
                                 {"@COMMANDS@", Joined(commands)}})
    script = Replaced(script, word, by);
  out << script;
}

}  // namespace

bool IsGenerateRequest(int argc, char **argv) {
  // argc is tested before argv[1] is read. The match is exact: with a further argument the request
  // is not recognized here.
  return argc == 3 && std::string(argv[1]) == "--generate";
}

int Generate(const CLI::App &app, const ToolShape &shape, const std::string &what) {
  // Nothing is printed until the whole document is made, so an exception on the way, such as for
  // an unregistered subcommand, leaves standard output untouched.
  std::ostringstream out;
  if (what == "man")
    ManPage(out, app, shape);
  else if (what == "bash")
    Completion(out, app, shape);
  else {
    std::fprintf(stderr, "%s: --generate: \"%s\" is not man or bash\n", shape.name, what.c_str());
    return kExitUsage;
  }
  std::fputs(out.str().c_str(), stdout);
  return kExitSuccess;
}

}  // namespace tools

// The parts of brellis-host's man page that its command table cannot tell: files,
// environment, examples and what keeps a board's settings safe (command_table.h for the form).
#pragma once
#include "tools/shared/command_table.h"

namespace tools {

// Supplies fixed man page text as pairs of a section title and a body, all of it compile-time data
// that any number of source files can include and share. Within a body a tab parts a term from its
// description, an empty line parts entries, and the examples end each line with a single newline.
// The compiler joins neighbouring string pieces with nothing between them, so a piece that
// continues a sentence must keep its trailing space, and the comma after a title is what keeps it
// from merging into the body. Nothing is derived from the code, so a renamed option or changed
// behaviour must be edited here by hand.
inline constexpr PageSection kHostPageSections[] = {
    {"FILES",
     "--board-state FILE\tOn the simulated board: the firmware variables and device settings a "
     "run starts from, if the file exists, and where they are kept afterwards (JSON).\n\n"
     "FILE.lock\tBeside the board state: an exclusive lock held for the whole run, so that a "
     "second run on the same state waits (or, with --no-wait, is refused) and starts from what "
     "the first saved. It stays in place.\n\n"
     "--board FILE\tA board profile (JSON) describing the simulated board a run starts from.\n\n"
     "PROFILE\tA settings profile written by save and read by diff and apply (JSON).\n\n"
     "--record FILE\tEvery platform operation of the run with its answer (JSON lines); "
     "--driver replay:FILE runs against such a recording.\n\n"
     "Every file the tool writes is written to a temporary file beside it and renamed over the "
     "old one, so a run that fails or is killed leaves the old file whole. An output that is one "
     "of the run's other files (a profile that is the board state, or a link to it) is refused "
     "before anything is read or written."},
    {"ENVIRONMENT", "The tool reads no environment variables of its own."},
    {"EXAMPLES",
     "$ brellis-host list\n"
     "$ brellis-host --board-state board.json set 10080003 1 --save\n"
     "$ brellis-host --board-state board.json save profile.json\n"
     "$ brellis-host --board-state board.json apply --dry-run profile.json\n"
     "$ brellis-host --board-state board.json apply profile.json\n"
     "$ brellis-host sensors\n"
     "$ brellis-host serve --listen 127.0.0.1:9710"},
    {"SAFETY",
     "Dry runs\tapply --dry-run prints the writes in order and touches nothing; diff shows what "
     "an apply would change. Under --driver linux nothing is written to the real board without "
     "--allow-writes: such a run lists on standard error every write it held back.\n\n"
     "Transactions\tset with ID=VALUE pairs and apply are checked whole before anything is "
     "sent, read back, and rolled back when an item fails; the run then exits 1.\n\n"
     "Signals\tWhile set or apply sends a setting, SIGINT, SIGTERM, SIGHUP and SIGQUIT do not stop the "
     "tool: the run finishes (the state saved) and then stops. SIGKILL cannot be held."},
    {"SEE ALSO", "tarnfeld-flash(1)"},
};

}  // namespace tools

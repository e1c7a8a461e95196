// The parts of tarnfeld-flash's man page that its command table cannot tell: files,
// environment, examples and what keeps a flash safe (command_table.h for the form).
#pragma once
#include "tools/shared/command_table.h"

namespace tools {

inline constexpr PageSection kFlashPageSections[] = {
    {"FILES",
     "--flash-image FILE\tOn the simulated board: the 16 MiB flash image the run starts from, "
     "if it exists, and where the flash's contents are kept afterwards.\n\n"
     "FILE.lock\tBeside the flash image: an exclusive lock held for the whole run, so that a "
     "second run on the same image waits (or, with --no-wait, is refused) and starts from what "
     "the first saved. It stays in place.\n\n"
     "history.jsonl\tThe update history, one JSON line per update: beside --flash-image on the "
     "simulated board; under the linux driver $XDG_STATE_HOME/tarnfeld-flash/history.jsonl; "
     "--history FILE elsewhere. It is replaced whole under a lock on HISTORY.lock.\n\n"
     "--board FILE\tA board profile (JSON) describing the simulated board a run starts from.\n\n"
     "--record FILE\tEvery platform operation of the run with its answer (JSON lines); "
     "--driver replay:FILE runs against such a recording.\n\n"
     "Every file the tool writes is written to a temporary file beside it and renamed over the "
     "old one, so a run that fails or is killed leaves the old file whole. An output that is one "
     "of the run's other files is refused before anything is read or written."},
    {"ENVIRONMENT",
     "XDG_STATE_HOME\tWhere the linux driver's default history lives "
     "(XDG_STATE_HOME/tarnfeld-flash/history.jsonl); when unset, HOME/.local/state.\n\n"
     "HOME\tThe default history's home when XDG_STATE_HOME is not set."},
    {"EXAMPLES",
     "$ tarnfeld-flash dump-image board.bin\n"
     "$ tarnfeld-flash make-capsule board.bin board.cap\n"
     "$ tarnfeld-flash --flash-image board.bin check board.cap\n"
     "$ tarnfeld-flash --flash-image board.bin update --verify board.cap\n"
     "$ tarnfeld-flash --flash-image board.bin history\n"
     "$ tarnfeld-flash --driver linux areas board.cap"},
    {"SAFETY",
     "Dry runs\tcheck counts the blocks an update would write and writes nothing. Under "
     "--driver linux nothing is written to the real board without --allow-writes: such a run "
     "lists on standard error every write it held back. With --allow-writes, update asks on a "
     "terminal before it writes the real flash (--yes answers for it; elsewhere it is refused "
     "without --yes).\n\n"
     "Signals\tWhile update writes the flash, SIGINT, SIGTERM, SIGHUP and SIGQUIT do not stop "
     "the tool: the first says once that the write is in progress, the run finishes (the areas "
     "written, the files saved) and then stops. SIGKILL cannot be held.\n\n"
     "After a failed block\tThe flash is inconsistent: part of it holds the new firmware and a "
     "block was left erased or half written. Do not power off or reboot the machine. Run the "
     "same update again (the same capsule, caller id and flags): it rewrites what differs from "
     "the capsule. If the same block fails again, keep the machine running and restore the "
     "firmware from a backup with an external programmer."},
    {"SEE ALSO", "brellis-host(1)"},
};

}  // namespace tools

// Signals that would stop the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held while a write
// to the hardware is in progress: a flash half written, or a setting half sent, is worse than
// a run that stops a moment later. The first such signal says once, on standard error, that
// the write must not be interrupted; the run then goes on to its end (the write, what it
// reports, the files it saves) and ReleaseStopSignals says which signal came.
#pragma once

namespace tools {

// From now until ReleaseStopSignals. `writing` says what is going on, for the message:
// "the flash is being written". Signals the process ignores stay ignored. Calling it
// again while holding changes nothing.
void HoldStopSignals(const char *writing);
// The previous handlers back; the first held signal that arrived, or 0.
int ReleaseStopSignals();
// "SIGTERM"; "signal N" for another.
const char *StopSignalName(int signal);

}  // namespace tools

#include "tools/shared/signal_hold.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/shared/program_name.h"

namespace tools {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct sigaction g_previous[kCount];
bool g_installed[kCount];
bool g_holding = false;
volatile sig_atomic_t g_arrived = 0;
// Made before the hold starts: the handler may only write what is ready.
char g_prefix[128];
char g_suffix[256];

void Put(const char *text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: a flag, and write(2) of prepared texts (strlen and the name table are
// plain reads).
void OnStopSignal(int signal) {
  if (g_arrived != 0) return;
  g_arrived = signal;
  const int saved = errno;
  Put(g_prefix);
  Put(StopSignalName(signal));
  Put(g_suffix);
  errno = saved;
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

const char *StopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

void HoldStopSignals(const char *writing) {
  if (g_holding) return;
  g_holding = true;
  g_arrived = 0;
  std::snprintf(g_prefix, sizeof g_prefix, "\n%s: ", ProgramName());
  std::snprintf(g_suffix, sizeof g_suffix,
                " held: %s and must not be interrupted; the run stops once the write is done\n",
                writing);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  // One handler at a time; the library's system calls go on rather than fail.
  action.sa_mask = StopSet();
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kCount; ++i) {
    g_installed[i] = false;
    if (sigaction(kStopSignals[i], nullptr, &g_previous[i]) != 0) continue;
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    g_installed[i] = sigaction(kStopSignals[i], &action, nullptr) == 0;
  }
}

int ReleaseStopSignals() {
  if (!g_holding) return 0;
  // No handler runs while the old ones come back, so the answer is the whole story.
  sigset_t set = StopSet(), old;
  sigprocmask(SIG_BLOCK, &set, &old);
  for (int i = 0; i < kCount; ++i)
    if (g_installed[i]) sigaction(kStopSignals[i], &g_previous[i], nullptr);
  const int arrived = g_arrived;
  g_holding = false;
  g_arrived = 0;
  // More of them, sent while the write went on or in this moment, are answered by the
  // stop that follows; they must not end the run before it reports.
  if (arrived != 0) {
    const timespec none{0, 0};
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return arrived;
}

}  // namespace tools

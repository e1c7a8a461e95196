#include "drivers/linux/busy_wait_watch.h"

#include <cstdio>

namespace drivers::linux_provider {
namespace {

std::string Seconds(uint32_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

}  // namespace

void BusyWaitWatch::MailboxRead(bool busy, uint32_t nowMs) {
  if (!busy) {
    End(true, nowMs);
    return;
  }
  if (!waiting_) {
    waiting_ = true;
    told_ = false;
    startMs_ = nowMs;
    reads_ = 0;
  }
  ++reads_;
  if (!told_ && nowMs - startMs_ >= kBusyWaitNoticeMs) {
    told_ = true;
    if (notice_)
      notice_("waiting for the processor's overclocking mailbox (MSR 0x150): its busy bit (63) "
              "has stayed set for " +
              Seconds(nowMs - startMs_) + "; the plug-in polls it until it clears or gives up");
  }
}

void BusyWaitWatch::OtherOperation(uint32_t nowMs) { End(false, nowMs); }

void BusyWaitWatch::End(bool answered, uint32_t nowMs) {
  if (!waiting_) return;
  waiting_ = false;
  // A short wait is the mailbox's normal pace: only one that was announced is closed.
  if (!told_ || !notice_) return;
  const std::string spent = Seconds(nowMs - startMs_) + " (" + std::to_string(reads_) + " reads)";
  notice_(answered ? "the overclocking mailbox (MSR 0x150) answered after " + spent
                   : "the plug-in gave up waiting for the overclocking mailbox (MSR 0x150) after " +
                         spent + ": its busy bit stayed set, so the mailbox did not take or "
                                 "finish the command");
}

}  // namespace drivers::linux_provider

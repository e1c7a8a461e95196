// Watches the plug-in wait on the processor's overclocking mailbox (MSR 0x150): while its
// busy bit stays set the plug-in polls it at full speed for up to seconds, which on a real
// board looks like a hang. After a second of it the watch says what is being waited for, and
// when the waiting ends, whether the mailbox answered or the plug-in gave up.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace drivers::linux_provider {

inline constexpr uint32_t kOcMailboxMsr = 0x150;
inline constexpr uint32_t kBusyWaitNoticeMs = 1000;

class BusyWaitWatch {
 public:
  using Notice = std::function<void(const std::string &)>;
  void SetNotice(Notice notice) { notice_ = std::move(notice); }

  // A read of the mailbox at nowMs (the tick count the plug-in sees): busy or not.
  void MailboxRead(bool busy, uint32_t nowMs);
  // Any other operation: the plug-in has stopped polling.
  void OtherOperation(uint32_t nowMs);

 private:
  void End(bool answered, uint32_t nowMs);
  Notice notice_;
  bool waiting_ = false;
  bool told_ = false;
  uint32_t startMs_ = 0;
  uint64_t reads_ = 0;
};

}  // namespace drivers::linux_provider

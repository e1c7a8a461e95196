// The plug-in on a fresh default board for one fuzz input, loaded and driven as a host
// drives it, with what must hold after the load and every callback checked (a violation
// aborts: a finding).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/fresh_library.h"
#include "fuzz/support/script.h"
#include "sim/host_standin.h"

namespace fuzzing {

class BrellisSession {
 public:
  BrellisSession();

  // For the board as it is now; the plug-in is not loaded yet.
  void Begin();
  // The plug-in as just loaded: its process attach registers the items again.
  void Load();
  bool Loaded() const { return loaded_; }
  // The edges of this input are added to the tally.
  void End();

  size_t ItemCount() const { return items_.size(); }
  void GetInfo(size_t item);
  // The host's record and a buffer of exactly dataSize bytes holding the given bytes.
  void GetItem(size_t item, uint32_t value, uint32_t dataSize, const std::vector<uint8_t> &data);
  void SetItem(size_t item, uint32_t value, uint32_t operation, uint32_t dataSize,
               const std::vector<uint8_t> &data);

  // The entry routine with a reason other than process attach (detach, thread attach or
  // detach), which must change nothing; and the three exported mains, which do nothing.
  void OtherEntry(uint32_t reason);
  void Mains(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

  FreshLibrary &Library() { return library_; }

 private:
  void Call(size_t item, bool set, uint32_t value, uint32_t operation, uint32_t dataSize,
            const std::vector<uint8_t> &data);
  void BeforeCall();
  void AfterCall(const char *what, uint32_t id);

  FreshLibrary library_;
  std::vector<host::RegisteredItem> items_;
  bool loaded_ = false;
  std::vector<uint64_t> mappedBefore_;  // live mapping handles when the call began
};

// Firmware-side state the plug-in reads, chosen by the input: the variables read at load
// and by items, the mailbox's answers, the Global Lock and its enable bit.
void ArmFirmwareAnswer(Script &script);

// What the processor and the board's buses answer, chosen by the input: an MSR's value,
// the overclocking mailbox (busy, a completion code, read-backs that disagree, other
// capabilities and settings), the SMBus semaphore held elsewhere, a failed, slow or
// unanswered transaction, the regulator variant and its registers, hardware-monitor
// readings and registers, Super I/O registers and pin levels, chipset pad inputs.
void ArmDeviceAnswer(Script &script);

}  // namespace fuzzing

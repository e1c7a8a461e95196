// The driver library on a real board under Linux: ports through /dev/port, MSRs through
// /dev/cpu/N/msr, physical memory through /dev/mem, ACPI tables from sysfs. Dry run unless
// writes are allowed: reads are real, writes are reported and not performed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/driver_table.h"

namespace drivers::linux_provider {

struct Options {
  std::string root = "/";    // every device and sysfs path is taken relative to this
  bool allowWrites = false;  // false: dry run
  bool force = false;        // true: run on a board whose DMI identity is not this board's
  std::string debugLog;      // empty: OutputDebugStringA goes to standard error
  // Called with each flash step record the flash library hands to SEG32_CALLBACK (17 bytes).
  std::function<void(uint64_t hook, const uint8_t *record)> onStep;
  // What the user should hear while a call takes long: after a second of the plug-in polling
  // a busy overclocking mailbox, what it waits for, and how the wait ended. Empty: nothing.
  std::function<void(const std::string &notice)> onNotice;
  // The clock GetTickCount answers from, in milliseconds; empty: the monotonic clock. Tests
  // hand in a virtual one, so that a wait bounded by the tick count ends at once.
  std::function<uint32_t()> tickCount;
};

// One write the dry run did not perform, in words a board engineer reads.
struct SuppressedWrite {
  std::string text;  // "port 0xB2 <- 0x90", "msr 0x150 <- 0x8000000000000000", ...
};

// Opens the devices and checks the board; on failure returns null and says exactly what is
// missing (root, the msr module, a device file, the board identity).
const FerroxDriverTable *Open(const Options &options, std::string *error);
// Closes the devices; the table must not be used afterwards.
void Close();

// How many of the writes the dry run held back are kept to be listed. A command that runs
// for as long as it is left (the sensor service) holds back writes on every sample, so only the
// first ones are kept; the count goes on over all of them.
inline constexpr size_t kKeptSuppressedWrites = 500;

// What the current dry run did not write, in order: the first kKeptSuppressedWrites of them.
const std::vector<SuppressedWrite> &SuppressedWrites();
// How many writes the current dry run did not perform, kept or not.
size_t SuppressedWriteCount();
// What a dry run says at its end: "dry run: N writes were not performed:", the kept writes one
// to an indented line, and how many more there were when not all were kept.
std::string SuppressedWritesReport();

// Whether root is this machine's own root directory, decided by its device and inode (so "/.",
// "//" or a symlink to "/" are it too); only there are the devices the real hardware, the I/O
// privilege the software SMI needs available, and a port write never a stand-in for the SMI.
bool IsRealRoot(const std::string &root);

// The DMI identity this provider runs on without --force.
inline constexpr const char *kBoardVendor = "KESTA";
inline constexpr const char *kBoardNames[] = {"Q710R-LX M2", "Q710R-LX-M2"};

}  // namespace drivers::linux_provider

// What the plug-in registers and answers on the default simulated board when the
// firmware-table service exists but fails, as under Wine; checked by the Wine
// program and, with the same service set up on the board, by the Linux build.
#pragma once
#include <stdint.h>

#include "framework/item_model.h"

namespace wintest {

// Any value: the answer depends on the machine, not on the board's defaults.
inline constexpr uint32_t kAnyValue = 0xA5A5A5A5u;

struct ExpectedItem {
  uint32_t id;
  const char *name;  // null: the item has no name
  uint32_t flags;
  uint32_t count;
  int32_t getResult;  // what GetItem leaves in result
  uint32_t getValue;  // kAnyValue when not compared
  int32_t setResult;  // what SetItem with no operation bits leaves in result
};

// Registered items as the default board presents them; SetItem is called with no
// operation bits, which value items answer without writing.
inline constexpr ExpectedItem kExpectedItems[] = {
    // Group 0x00: the library describes itself.
    {0x000600A0, nullptr, 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x00060001, "Item flag", 0x40000000, 0, RESULT_DONE, 0x40, RESULT_NOT_SUPPORTED},
    {0x00060008, "Item capability", 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x00060009, "Item control", 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x00070005, "New CPU Installed", 0x40000000, 2, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x0006000C, nullptr, 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    // Group 0x03: ratios and internal voltages of the default processor (MSRs and the
    // overclocking mailbox of the simulated board); the data-block items answer a GetItem
    // without a buffer with "buffer too small" and a SetItem without one as an empty list.
    {0x030600A0, nullptr, 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x03010011, "BCLK Frequency", 0x40000000, 49801, RESULT_DONE, 0xDEAD, RESULT_DONE},
    {0x03010060, "CPU Graphics Frequency", 0x48000000, 60, RESULT_DONE, 21, RESULT_DONE},
    {0x030600F0, "Physical performance core select", 0x40000000, 8, RESULT_DONE, 0, RESULT_DONE},
    {0x030600F5, "Physical efficient core select", 0x40000000, 8, RESULT_DONE, 0, RESULT_DONE},
    {0x030600F9, "Default Performance Core Ratio", 0x20000000, 76, RESULT_DONE, 44,
     RESULT_NO_ANSWER},
    {0x03060013, "Performance Core Ratio", 0x40000000, 48, RESULT_DONE, 16, RESULT_DONE},
    {0x03060015, "Efficient Core Ratio", 0x40000000, 76, RESULT_DONE, 34, RESULT_DONE},
    {0x030600FD, "CPU Cache Ratio", 0, 76, RESULT_DONE, 39, RESULT_DONE},
    {0x03060F0A, "AVX Offset", 0x08000000, 31, RESULT_DONE, 0, RESULT_DONE},
    {0x030D0012, "Global Core SVID Voltage", 0x08000000, 0, RESULT_BUFFER_TOO_SMALL, 0xDEAD,
     RESULT_DONE},
    {0x030D0022, "CPU System Agent Voltage", 0x08000000, 0, RESULT_BUFFER_TOO_SMALL, 0xDEAD,
     RESULT_DONE},
    {0x030D0026, "CPU L2 Voltage", 0x08000000, 0, RESULT_BUFFER_TOO_SMALL, 0xDEAD, RESULT_DONE},
    {0x030D0028, "Cache SVID Voltage", 0x08000000, 0, RESULT_BUFFER_TOO_SMALL, 0xDEAD, RESULT_DONE},
    // Group 0x10: boot options in "Setup", reached through the BIOS mailbox, which the
    // plug-in finds by its own walk of the ACPI tables, without the failing service.
    {0x100600A0, nullptr, 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x10070002, "Enter Bios Setting", 0, 2, RESULT_NOT_SUPPORTED, 0xDEAD, RESULT_DONE},
    {0x10080003, "Fast Boot", 0, 2, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x10080004, "Boot mode afer G3", 0, 2, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    // Group 0x13: the lighting switch, read at load; its SetItem needs the Global Lock,
    // whose FACS is found only through the firmware-table service, so it answers -1.
    {0x13060050, "RGB LED Switch", 0, 2, RESULT_DONE, 1, RESULT_NO_ANSWER},
};

// The ids the plug-in registers first, in this order.
inline constexpr uint32_t kLeadingIds[] = {0x000600A0, 0x00060001, 0x00060008,
                                           0x00060009, 0x00070005, 0x0006000C};

}  // namespace wintest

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
    // Regulator voltages: both regulator rails in offset mode without offset, the second
    // device's rails at their defaults, the switched rails' pads inputs seeing a low level.
    {0x03020027, "Actual VRM Core Voltage", 0x08000000, 255, RESULT_DONE, 127, RESULT_DONE},
    {0x03020019, "DRAM Voltage", 0x08000000, 161, RESULT_DONE, 40, RESULT_DONE},
    {0x03020034, "CPU Input Voltage", 0x08000000, 61, RESULT_DONE, 30, RESULT_DONE},
    {0x03020035, "CPU 1.8V Small Rail", 0x08000000, 2, RESULT_DONE, 0, RESULT_DONE},
    {0x03020036, "PLL Termination Voltage", 0x08000000, 101, RESULT_DONE, 25, RESULT_DONE},
    {0x03020037, "PCH Core Voltage", 0x08000000, 2, RESULT_DONE, 0, RESULT_DONE},
    {0x03020038, "PCH 1.05V Primary Voltage", 0x08000000, 2, RESULT_DONE, 0, RESULT_DONE},
    {0x03020039, "PCH 1.8V Primary Voltage", 0x08000000, 2, RESULT_DONE, 0, RESULT_DONE},
    {0x03020061, "CPU Graphics Voltage", 0x08000000, 255, RESULT_DONE, 127, RESULT_DONE},
    // Group 0x04: the two fan settings come through the mailbox; every item that needs the
    // Global Lock answers -1 and leaves value alone; the low-speed switch reads its drive
    // from a chipset pad without the lock, and refuses a SetItem without its two bytes.
    {0x040600A0, nullptr, 0x40000000, 0, RESULT_DONE, 7, RESULT_NOT_SUPPORTED},
    {0x04070010, "CPU Fan", 0, 2, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x04070070, "SYS Fan", 0, 2, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x04060018, "CPU fan PWM-DC", 0x08000000, 0, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x04070078, "SYS fan PWM-DC", 0x08000000, 0, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x040D007D, "SYS Fan Low Speed Control Switch", 0x08000000, 0, RESULT_DONE, 1, RESULT_FAILED},
    {0x040D002B, "Quillo Multi Source Switch", 0x08000000, 0, RESULT_BUFFER_TOO_SMALL, 0xDEAD,
     RESULT_DONE},
    {0x0406002C, "GPU Temperature", 0x08000000, 0, RESULT_NOT_SUPPORTED, 0xDEAD, RESULT_NO_ANSWER},
    // Group 0x06: every reading needs the Global Lock.
    {0x060600A0, nullptr, 0x40000000, 0, RESULT_DONE, 3, RESULT_NOT_SUPPORTED},
    {0x06030012, "CPU", 0x20000000, 701, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06030015, "CPU Package", 0x20000000, 1451, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06030014, "MotherBoard", 0x20000000, 551, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06040013, "CPU Fan", 0x20000000, 7001, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06040073, "Chassis Fan", 0x20000000, 7001, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06020011, "CPU Core Voltage", 0x20000000, 1701, RESULT_NO_ANSWER, 0xDEAD,
     RESULT_NOT_SUPPORTED},
    {0x06020061, "+12V", 0x20000000, 2401, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06020062, "+5V", 0x20000000, 1001, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06020063, "+3.3V", 0x20000000, 661, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    {0x06020064, "DRAM Voltage", 0x20000000, 1001, RESULT_NO_ANSWER, 0xDEAD, RESULT_NOT_SUPPORTED},
    // Group 0x09: the customised-ratio indicator and the overclocking mode, bytes of the
    // OCMR settings variable.
    {0x090600A0, nullptr, 0x40000000, 0, RESULT_DONE, 1, RESULT_NOT_SUPPORTED},
    {0x09060001, "Customized ratio setting", 0x40000000, 4, RESULT_DONE, 2, RESULT_DONE},
    {0x09080000, "Vexa Overclocking", 0, 6, RESULT_DONE, 0, RESULT_DONE},
    // Group 0x0B: power-management options in the setup variables, the library's own number,
    // and the power-save switch (its SetItem stores the off column into the options).
    {0x0B0600A0, nullptr, 0x40000000, 0, RESULT_DONE, 3, RESULT_NOT_SUPPORTED},
    {0x0B060001, "System Performance", 0x08000000, 0, RESULT_DONE, 0, RESULT_DONE},
    {0x0B070060, "Intel(R) SpeedStep(tm)", 0, 0, RESULT_DONE, 1, RESULT_DONE},
    {0x0B070061, "CPU C states", 0, 0, RESULT_DONE, 1, RESULT_DONE},
    {0x0B070062, "Package C State Limit", 0, 0, RESULT_DONE, 8, RESULT_DONE},
    {0x0B070063, "PCI Express Native Power Management", 0, 0, RESULT_DONE, 1, RESULT_DONE},
    {0x0B070064, "Native ASPM", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B070065, "PCH DMI ASPM", 0, 0, RESULT_DONE, 1, RESULT_DONE},
    {0x0B070066, "ASPM", 0, 0, RESULT_DONE, 4, RESULT_DONE},
    {0x0B070067, "DMI ASPM", 0, 0, RESULT_DONE, 3, RESULT_DONE},
    {0x0B070068, "DMI Gen3 ASPM", 0, 0, RESULT_DONE, 2, RESULT_DONE},
    {0x0B070069, "PEG - ASPM", 0, 0, RESULT_DONE, 4, RESULT_DONE},
    {0x0B070070, "Hot Plug 1", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B070071, "Hot Plug 2", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B070072, "Hot Plug 3", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B070073, "Hot Plug 4", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B070074, "Hot Plug 5", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B070075, "Hot Plug 6", 0, 0, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x0B060055, "Set Power Save C-state", 0x08000000, 0, RESULT_DONE, 0, RESULT_DONE},
    // Group 0x0E: the load-line levels live on the regulator, behind the Global Lock, which
    // cannot be taken here (see the lighting switch): GetItem answers -1 and leaves value;
    // SetItem refuses the value GetItem left (0xDEAD, no level) before it tries the lock.
    {0x0E0600A0, nullptr, 0x40000000, 0, RESULT_DONE, 3, RESULT_NOT_SUPPORTED},
    {0x0E080020, "CPU Load-line Calibration", 0, 7, RESULT_NO_ANSWER, 0xDEAD, RESULT_FAILED},
    {0x0E08002A, "CPU Graphics Load-line Calibration", 0, 7, RESULT_NO_ANSWER, 0xDEAD,
     RESULT_FAILED},
    // Group 0x10: boot options in "Setup", reached through the BIOS mailbox, which the
    // plug-in finds by its own walk of the ACPI tables, without the failing service.
    {0x100600A0, nullptr, 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x10070002, "Enter Bios Setting", 0, 2, RESULT_NOT_SUPPORTED, 0xDEAD, RESULT_DONE},
    {0x10080003, "Fast Boot", 0, 2, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    {0x10080004, "Boot mode afer G3", 0, 2, RESULT_DONE | RESULT_IS_DEFAULT, 0, RESULT_DONE},
    // Group 0x11: the watchdog takes no Global Lock, so it is armed all the same.
    {0x110600A0, nullptr, 0x40000000, 0, RESULT_DONE, 0, RESULT_NOT_SUPPORTED},
    {0x11060007, "Watch Dog Timer", 0x08000000, 0, RESULT_NOT_SUPPORTED, 0xDEAD, RESULT_DONE},
    // Group 0x13: the lighting switch, read at load; its SetItem needs the Global Lock,
    // whose FACS is found only through the firmware-table service, so it answers -1.
    {0x13060050, "RGB LED Switch", 0, 2, RESULT_DONE, 1, RESULT_NO_ANSWER},
};

// Every callback that needs the Global Lock, with the data block it would act on: under
// Wine each answers -1 and touches no port at all (without the FADT copy there is not even
// a PM1a event block to poll).
struct GlobalLockCall {
  uint32_t id;
  bool set;  // SetItem, else GetItem
  uint32_t value;
  uint32_t dataSize;  // 0: no data block
  uint32_t words[4];
};
inline constexpr GlobalLockCall kGlobalLockCalls[] = {
    {0x06030012, false, 0, 0, {}},
    {0x06030015, false, 0, 0, {}},
    {0x06030014, false, 0, 0, {}},
    {0x06040013, false, 0, 0, {}},
    {0x06040073, false, 0, 0, {}},
    {0x06020011, false, 0, 0, {}},
    {0x06020061, false, 0, 0, {}},
    {0x06020062, false, 0, 0, {}},
    {0x06020063, false, 0, 0, {}},
    {0x06020064, false, 0, 0, {}},
    {0x04060018, false, 0, 0, {}},
    {0x04070078, false, 0, 0, {}},
    {0x040D007D, true, 0, 2, {0x0100}},  // switch position 0, PWM drive
    {0x040D002B, true, 0, 12, {1, 0x06030012, 0xFFFFFFFF}},
    {0x0406002C, true, 0x41, 0, {}},
    {0x13060050, true, 0, 0, {}},
};

// The ids the plug-in registers first, in this order.
inline constexpr uint32_t kLeadingIds[] = {0x000600A0, 0x00060001, 0x00060008,
                                           0x00060009, 0x00070005, 0x0006000C};

}  // namespace wintest

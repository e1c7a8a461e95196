#include "tools/item_reach.h"

namespace tools {
namespace {

// Items first, then groups; the first row that matches wins. A new item gets its
// group's row until it has one of its own.
constexpr ItemReach kReach[] = {
    // id, match, hardware, Global Lock, what SetItem writes
    {0x0006000C, kExactItem, "none", "no", "nothing (not supported)"},
    {0x10070002, kExactItem, "firmware variable \"OsIndications\" byte 0, through the BIOS mailbox",
     "no",
     "sets bit 0 (enter the setup screen at the next start), whatever the value and operation"},
    {0x10080003, kExactItem, "firmware variable \"Setup\" offset 1, through the BIOS mailbox", "no",
     "with OPERATION_SAVE: the byte"},
    {0x10080004, kExactItem, "firmware variable \"Setup\" offset 3317, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x13060050, kExactItem,
     "firmware variable \"SetupLedData\" offset 9, through the BIOS mailbox (read once, at load)",
     "SetItem only", "the value's low byte, whatever the operation"},
    {0x000600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x030600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x040600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x060600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x090600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x0B0600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x0E0600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x100600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x110600A0, kExactItem, "none", "no", "nothing (not supported)"},

    // Group 0x03: the processor's ratios and internal voltages, and the board's rails.
    {0x03010011, kExactItem,
     "none: bound to \"VARSTORE_OCMR_SETTINGS_NAME\" offset 1, which it never reads or writes",
     "no", "nothing; answers done and leaves the value as sent"},
    {0x03010060, kExactItem,
     "overclocking mailbox (graphics domain's ratio); graphics ratio bytes at physical 0xFEDC5994 "
     "and 0xFEDC5998; PCI 0:2.0 and the host bridge at load",
     "no",
     "the graphics domain's maximum ratio through the mailbox and the limit byte at 0xFEDC5994, "
     "whatever the operation; with OPERATION_SAVE also \"VARSTORE_OCMR_SETTINGS_NAME\" offset 50"},
    {0x030600F0, kExactItem,
     "none: a core index kept in the library (its count from "
     "\"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME\" offset 0, at load)",
     "no", "the selected core (0 to 7, or 0xFF for all), whatever the operation"},
    {0x030600F5, kExactItem,
     "none: a core index kept in the library (its count from "
     "\"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME\" offset 1, at load)",
     "no", "the selected core (0 to 7, or 0xFF for all), whatever the operation"},
    {0x030600F9, kExactItem,
     "MSR 0x1A0; the selected performance core's default ratio, "
     "\"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME\" offsets 2 to 9, through the BIOS mailbox",
     "no", "nothing (the answer stays -1)"},
    {0x03060013, kExactItem,
     "MSRs 0x1A0 and 0x1AD (0xCE, 0x194, CPUID leaf 6 and the overclocking mailbox at load)", "no",
     "one core: stages the ratio in the library; all cores (0xFF): with OPERATION_APPLY the staged "
     "ratios into MSR 0x1AD and, with unlimited bins, the core domain's maximum ratio through the "
     "mailbox; with OPERATION_SAVE into \"VARSTORE_OCMR_SETTINGS_NAME\" offsets 53 to 60, and 2 "
     "into offset 52 (an apply right after a save writes the variable instead)"},
    {0x03060015, kExactItem,
     "MSRs 0x1A0 and 0x650 (0xCE, 0x194, CPUID leaf 6, the overclocking mailbox and "
     "\"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME\" offset 11 at load)",
     "no",
     "one core: stages the ratio in the library; all cores (0xFF): with OPERATION_APPLY the staged "
     "ratios into MSR 0x650; with OPERATION_SAVE into \"VARSTORE_OCMR_SETTINGS_NAME\" offsets 71 "
     "to 78, and 2 into offset 70 (an apply right after a save writes the variable instead)"},
    {0x030600FD, kExactItem, "MSR 0x620; overclocking mailbox (ring domain); MSR 0x194 at load",
     "no",
     "both ring ratio fields of MSR 0x620, then the ring domain's maximum ratio through the "
     "mailbox, whatever the operation"},
    {0x03060F0A, kExactItem, "overclocking mailbox: the AVX word, bits 9:5", "no",
     "bits 9:5 of the AVX word through the mailbox (above 31 refused), whatever the operation"},
    {0x030D0012, kExactItem,
     "overclocking mailbox: the core domain's voltage word and the FIVR word; MSR 0x194", "no",
     "bit 3 of the FIVR word cleared, then the core domain's voltage offset, target and mode from "
     "the sub-items, whatever the operation"},
    {0x030D0022, kExactItem,
     "overclocking mailbox: the system agent domain's voltage word and the FIVR word; MSR 0x194",
     "no",
     "bit 3 of the FIVR word cleared, then the system agent domain's voltage offset, target and "
     "mode from the sub-items, whatever the operation"},
    {0x030D0026, kExactItem,
     "overclocking mailbox: the L2 domain's voltage word and the FIVR word; MSR 0x194 "
     "(\"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME\" offset 1 at load)",
     "no",
     "bit 3 of the FIVR word cleared, then the L2 domain's voltage offset, target and mode from "
     "the "
     "sub-items, whatever the operation"},
    {0x030D0028, kExactItem,
     "overclocking mailbox: the ring domain's voltage word and the FIVR word; MSR 0x194", "no",
     "bit 3 of the FIVR word cleared, then the ring domain's voltage offset, target and mode from "
     "the sub-items, whatever the operation"},
    {0x03020027, kExactItem,
     "CPU voltage regulator over SMBus (0x20, or 0x21 on the second variant): core mode registers, "
     "fixed code or offset count; board-id pads; PCI 0:2.0 and the host bridge at load",
     "no",
     "with OPERATION_APPLY: the core rail's mode and code registers; the variable is never "
     "written"},
    {0x03020061, kExactItem,
     "CPU voltage regulator over SMBus (0x20, or 0x21 on the second variant): graphics mode "
     "registers, fixed code or offset count; board-id pads; PCI 0:2.0 and the host bridge at load",
     "no",
     "with OPERATION_APPLY: the graphics rail's mode and code registers; the variable is never "
     "written"},
    {0x03020019, kExactItem, "second regulator device over SMBus (0x10), register 3", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 398 (2 bytes); "
     "with OPERATION_APPLY: the steps from the default into register 3"},
    {0x03020034, kExactItem, "second regulator device over SMBus (0x10), register 1", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 378 (2 bytes); "
     "with OPERATION_APPLY: the steps from the default into register 1"},
    {0x03020036, kExactItem, "second regulator device over SMBus (0x10), register 2", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 390 (2 bytes); "
     "with OPERATION_APPLY: the steps from the default into register 2"},
    {0x03020035, kExactItem, "chipset GPIO pad 0x08000014", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 388 (2 bytes); "
     "with OPERATION_APPLY: the pad (an input for 1, an output for 0)"},
    {0x03020037, kExactItem, "chipset GPIO pad 0x08000013", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 517 (2 bytes); "
     "with OPERATION_APPLY: the pad (an input for 1, an output for 0)"},
    {0x03020038, kExactItem, "chipset GPIO pad 0x08000015", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 515 (2 bytes); "
     "with OPERATION_APPLY: the pad (an input for 1, an output for 0)"},
    {0x03020039, kExactItem, "chipset GPIO pad 0x08110015", "no",
     "with OPERATION_SAVE: value + 1 into \"VARSTORE_OCMR_SETTINGS_NAME\" offset 519 (2 bytes); "
     "with OPERATION_APPLY: the pad (an input for 1, an output for 0)"},

    // Group 0x04: fan control.
    {0x04070010, kExactItem,
     "firmware variable \"ZorvQuilloSetupData\" offset 0, through the BIOS mailbox", "no",
     "with OPERATION_SAVE: the byte"},
    {0x04070070, kExactItem,
     "firmware variable \"ZorvQuilloSetupData\" offset 24, through the BIOS mailbox", "no",
     "with OPERATION_SAVE: the byte"},
    {0x04060018, kExactItem,
     "firmware variables \"ZorvFanSetupFeatures\" offset 0 and \"ZorvQuilloSetupData\" offset 0, "
     "through the BIOS mailbox",
     "GetItem only", "nothing (not supported)"},
    {0x04070078, kExactItem,
     "firmware variables \"ZorvFanSetupFeatures\" offset 1 and \"ZorvQuilloSetupData\" offset 24, "
     "through the BIOS mailbox",
     "GetItem only", "nothing (not supported)"},
    {0x040D007D, kExactItem,
     "the chassis fan's drive pad 0x080B000D (GetItem); Super I/O device 0x0D register 0xE1 and "
     "GPIO pins 50 and 52 (SetItem)",
     "SetItem only",
     "from the data block (switch, drive): switch 1 sets bit 0 of device 0x0D register 0xE1; "
     "switch 0 clears it and sets pins 50 and 52 for DC or PWM drive; whatever the operation"},
    {0x040D002B, kExactItem,
     "the source lists kept in the library (GetItem); the fan's hardware-monitor bank, registers "
     "0x00, 0x1D, 0x1E and 0x1F, and Super I/O device 0x07 register 0x28 (SetItem)",
     "SetItem only",
     "from the data block (fan id, sources): the fan's source list in the library and its "
     "temperature source selectors, whatever the operation"},
    {0x0406002C, kExactItem,
     "Super I/O hardware monitor bank 0x0C registers 0x2F and 0x31, and device 0x07 register 0x28",
     "SetItem only",
     "the value's low byte (a temperature) into both registers; GetItem is not "
     "supported"},

    // Group 0x06: the readings.
    {0x06040013, kExactItem,
     "Super I/O sensor window, offsets 0x3C and 0x3D; \"ZorvQuilloSetupData\" offset 7 at load "
     "(the minimum)",
     "GetItem only", "nothing (not supported)"},
    {0x06040073, kExactItem,
     "Super I/O sensor window, offsets 0x3A and 0x3B; \"ZorvQuilloSetupData\" offset 31 at load "
     "(the minimum)",
     "GetItem only", "nothing (not supported)"},

    // Group 0x09: the overclocking mode.
    {0x09060001, kExactItem,
     "firmware variable \"VARSTORE_OCMR_SETTINGS_NAME\" offset 52, through the BIOS mailbox (MSR "
     "0xCE at load); always answers 2",
     "no", "with OPERATION_SAVE: the byte, unless the value is 255"},
    {0x09080000, kExactItem,
     "firmware variable \"VARSTORE_OCMR_SETTINGS_NAME\" offsets 0 and 330, through the BIOS "
     "mailbox",
     "no", "with OPERATION_SAVE: the byte at offset 0"},

    // Group 0x0B: performance and power management.
    {0x0B060001, kExactItem, "none: a byte kept in the library", "no",
     "the value's low byte, in the library only, whatever the operation"},
    {0x0B070060, kExactItem, "firmware variable \"CpuSetup\" offset 10, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070061, kExactItem, "firmware variable \"CpuSetup\" offset 21, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070062, kExactItem, "firmware variable \"CpuSetup\" offset 76, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070063, kExactItem, "firmware variable \"Setup\" offset 81, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070064, kExactItem, "firmware variable \"Setup\" offset 82, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070065, kExactItem, "firmware variable \"PchSetup\" offset 1304, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070066, kExactItem, "firmware variable \"PchSetup\" offset 284, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070067, kExactItem, "firmware variable \"SaSetup\" offset 174, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070068, kExactItem, "firmware variable \"SaSetup\" offset 173, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070069, kExactItem, "firmware variable \"SaSetup\" offset 891, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070070, kExactItem, "firmware variable \"PchSetup\" offset 83, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070071, kExactItem, "firmware variable \"PchSetup\" offset 84, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070072, kExactItem, "firmware variable \"PchSetup\" offset 85, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070073, kExactItem, "firmware variable \"PchSetup\" offset 86, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070074, kExactItem, "firmware variable \"PchSetup\" offset 87, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B070075, kExactItem, "firmware variable \"PchSetup\" offset 88, through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x0B060055, kExactItem,
     "the items \"CPU C states\" and \"Package C State Limit\" (GetItem); the sixteen "
     "power-management items of this group (SetItem)",
     "no",
     "each power-management item's power-saving value (value not 0) or its other value, stored "
     "with OPERATION_SAVE whatever the operation"},

    // Group 0x0E: load-line calibration.
    {0x0E080020, kExactItem,
     "CPU voltage regulator over SMBus: registers 0x0D and 0x0E (bits 2:0 of 0x22 on the second "
     "variant); \"VARSTORE_OCMR_SETTINGS_NAME\" offset 1182 at load",
     "yes", "the level into the regulator, whatever the operation; the variable is never written"},
    {0x0E08002A, kExactItem,
     "CPU voltage regulator over SMBus: register 0x2E (bits 2:0 of 0x42 on the second variant); "
     "\"VARSTORE_OCMR_SETTINGS_NAME\" offset 1195 at load",
     "yes", "the level into the regulator, whatever the operation; the variable is never written"},

    // Group 0x11: the watchdog, armed even while the firmware holds the Global Lock.
    {0x11060007, kExactItem,
     "Super I/O watchdog: device 0x0D register 0xF0, device 0x08 registers 0x30 and 0xF9", "no",
     "the value's low byte: 1 to 255 arms the watchdog with that count, 0 disarms it, whatever the "
     "operation; GetItem is not supported"},

    {0x00000000, kAnyInGroup, "none (numbers fixed in the library)", "no",
     "nothing (not supported)"},
    {0x03000000, kAnyInGroup, "processor: MSRs and the overclocking mailbox; regulator over SMBus",
     "no", ""},
    {0x04000000, kAnyInGroup, "Super I/O fan control", "", ""},
    {0x06000000, kAnyInGroup, "Super I/O sensor window", "GetItem only", "nothing (not supported)"},
    {0x09000000, kAnyInGroup, "firmware variables and processor MSRs", "no", ""},
    {0x0B000000, kAnyInGroup, "firmware variables", "no", ""},
    {0x0E000000, kAnyInGroup, "voltage regulator over SMBus", "yes", ""},
    {0x10000000, kAnyInGroup, "firmware variables, through the BIOS mailbox", "no", ""},
    {0x11000000, kAnyInGroup, "Super I/O watchdog", "no", ""},
    {0x13000000, kAnyInGroup, "firmware variable \"SetupLedData\", through the BIOS mailbox",
     "SetItem only", ""},
};

// The answer of ReachOf when the whole table has been walked without a match. It is never compared
// with an id, so its own id of 0 does not make it the entry for item 0. It has to be an object
// that lives as long as the program, because ReachOf returns a reference and a local or temporary
// row would be gone by the time the caller read it.
constexpr ItemReach kNotRecorded = {0, kExactItem, "", "", ""};

// One row of the unit table, matched in the same way as a row of kReach. An exact row overrides a
// kind row only by standing before it: 0x03020027 also fits the kind 0x03020000, so with those two
// rows swapped it would be reported in 10 µV instead of mV.
struct KindUnit {
  // Bits that the mask clears must be 0 here, or the row can never match. With kAnyOfKind, an id
  // of 0x06040013 would be compared with 0x06040000 and fail for every item, including 0x06040013
  // itself.
  uint32_t id;     // an item id, or 0xGGTT0000 with kAnyOfKind
  // Used directly as a bit mask on the id being looked up, not as a number to switch on, so a new
  // sort of match needs only a new mask and no change to the lookups.
  uint32_t match;  // kExactItem or kAnyOfKind
  const char *unit;
};

constexpr uint32_t kAnyOfKind = 0xFFFF0000;

// Readings pass the measured quantity in these units; the board's rails count their
// positions in them (the regulator's two rails in millivolts, the others in 10 µV).
constexpr KindUnit kUnits[] = {
    {0x03020027, kExactItem, "mV"},    {0x03020061, kExactItem, "mV"},
    {0x03020000, kAnyOfKind, "10 µV"}, {0x06030000, kAnyOfKind, "0.1 °C"},
    {0x06040000, kAnyOfKind, "RPM"},   {0x06020000, kAnyOfKind, "mV"},
};

}  // namespace

// Finds the most specific description as long as the table keeps its order. 0x030D0001 has no
// exact row, so it reaches the kind row 0x030D0000; 0x03060013 stops at its own row and never gets
// to the group row 0x03000000. The whole row is taken as it stands: a text left blank in it is not
// filled in from a broader row further down. The reference points into the constant table, so the
// caller neither frees it nor needs to copy it.
const ItemReach &ReachOf(uint32_t id) {
  // A plain walk is needed because exact, kind and group rows are mixed and the table is not
  // sorted by id. A binary search would lose the first-match rule. Of two rows with the same id
  // and mask, the second is never reached.
  for (const ItemReach &row : kReach)
    if ((id & row.match) == row.id) return row;
  // Reached for an id whose group has no row at all, such as 0x05000001. An id in a listed group
  // always ends at its group row at the latest.
  return kNotRecorded;
}

// Gives the unit as text from the id. The UnitOf that ItemJson calls is a different function: it
// takes a descriptor and yields a ReadingUnit. 0x03020019 passes the two exact rows and takes "10
// µV" from the kind row, while 0x06040013 takes "RPM". Some units hold characters of two bytes in
// UTF-8, so a caller lining up columns must count characters and not bytes.
const char *UnitOf(uint32_t id) {
  // Rows for different kinds cannot both match one id, so only the exact rows and the kind row
  // they belong to depend on their order.
  for (const KindUnit &row : kUnits)
    if ((id & row.match) == row.id) return row.unit;
  // An id without a row, such as 0x03060013, still gets a valid string, so the result can be
  // printed without a null check. It points to constant text and must not be freed.
  return "";
}

}  // namespace tools

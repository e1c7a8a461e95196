#include "tools/brellis-host/items/item_reach.h"

namespace tools {
namespace {

// Items first, then kinds and groups; the first row that matches wins. A kind's or group's
// row stands only for the items kSharedRowItems lists: any other item, a new one say, has no
// row until it gets one of its own, and the catalogue refuses to print without it.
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
    {0x03010011, kExactItem, "none (its OCMR settings field is never read or written)", "no",
     "nothing, whatever the operation"},
    {0x03010060, kExactItem,
     "overclocking mailbox (graphics domain); graphics ratio bytes 0xFEDC5994, 0xFEDC5998; "
     "OCMR settings offset 50",
     "no",
     "the ratio (value + 1) into the graphics domain and the limit byte; with OPERATION_SAVE "
     "also into OCMR settings offset 50"},
    {0x030600F0, kExactItem, "OCMR AP data offset 0 (the core count, at load)", "no",
     "the core index the performance ratio items address (0-7, 0xFF all), whatever the operation"},
    {0x030600F5, kExactItem, "OCMR AP data offset 1 (the core count, at load)", "no",
     "the core index the efficient ratio item addresses (0-7, 0xFF all), whatever the operation"},
    {0x030600F9, kExactItem, "OCMR AP data offsets 2-9 (default ratios); MSR 0x1A0", "no",
     "nothing (no answer)"},
    {0x03060013, kExactItem,
     "MSRs 0xCE, 0x194, 0x1A0, 0x1AD; overclocking mailbox (core domain); OCMR settings "
     "offsets 52-60",
     "no",
     "one core: stages the ratio; all cores: with OPERATION_APPLY MSR 0x1AD and the core "
     "domain's ratio, with OPERATION_SAVE the stored ratios and mode 2"},
    {0x03060015, kExactItem,
     "MSRs 0xCE, 0x194, 0x1A0, 0x650; OCMR AP data offset 11; OCMR settings offsets 70-78", "no",
     "one core: stages the ratio; all cores: with OPERATION_APPLY MSR 0x650, with "
     "OPERATION_SAVE the stored ratios and mode 2"},
    {0x030600FD, kExactItem, "MSRs 0x194, 0x620; overclocking mailbox (ring domain)", "no",
     "MSR 0x620 and the ring domain's ratio, whatever the operation"},
    {0x03060F0A, kExactItem, "overclocking mailbox (AVX word, commands 0x1A and 0x1B)", "no",
     "bits 9:5 of the AVX word, whatever the operation"},
    {0x030D0000, kAnyOfKind, "overclocking mailbox (the domain's settings, FIVR word); MSR 0x194",
     "no",
     "the sub-items' offset, target and mode at once (FIVR bit 3 cleared first), whatever the "
     "operation"},
    {0x03020027, kExactItem,
     "CPU voltage regulator over SMBus (0x20 or 0x21 by board id): mode registers at load, the "
     "core rail's voltage registers",
     "no",
     "with OPERATION_APPLY: the code and mode bits of the core rail (positions beyond the range "
     "refused); nothing with OPERATION_SAVE"},
    {0x03020061, kExactItem,
     "CPU voltage regulator over SMBus (0x20 or 0x21 by board id): mode registers at load, the "
     "graphics rail's voltage registers",
     "no",
     "with OPERATION_APPLY: the code and mode bits of the graphics rail (positions beyond the "
     "range refused); nothing with OPERATION_SAVE"},
    {0x03020019, kExactItem, "second regulator device 0x10 register 3 over SMBus", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 398; with OPERATION_APPLY: the "
     "steps from the default into register 3"},
    {0x03020034, kExactItem, "second regulator device 0x10 register 1 over SMBus", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 378; with OPERATION_APPLY: the "
     "steps from the default into register 1"},
    {0x03020036, kExactItem, "second regulator device 0x10 register 2 over SMBus", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 390; with OPERATION_APPLY: the "
     "steps from the default into register 2"},
    {0x03020035, kExactItem, "chipset pad 0x08000014", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 388; with OPERATION_APPLY: the "
     "pad (1: an input seeing high, 0: driving)"},
    {0x03020037, kExactItem, "chipset pad 0x08000013", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 517; with OPERATION_APPLY: the "
     "pad (1: an input seeing high, 0: driving)"},
    {0x03020038, kExactItem, "chipset pad 0x08000015", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 515; with OPERATION_APPLY: the "
     "pad (1: an input seeing high, 0: driving)"},
    {0x03020039, kExactItem, "chipset pad 0x08110015", "no",
     "with OPERATION_SAVE: value + 1 into OCMR settings offset 519; with OPERATION_APPLY: the "
     "pad (1: an input seeing high, 0: driving)"},
    {0x09060001, kExactItem, "OCMR settings offset 52; MSR 0xCE at load", "no",
     "with OPERATION_SAVE: the byte, unless the value is 255"},
    {0x09080000, kExactItem, "OCMR settings offsets 0 and 330", "no",
     "with OPERATION_SAVE: the byte at offset 0, any value"},
    {0x0B060001, kExactItem, "none (a number kept in the library until unload)", "no",
     "the value's low byte, whatever the operation"},
    {0x0B060055, kExactItem,
     "the sixteen power-management options' bytes, through the BIOS mailbox", "no",
     "a whole column of the sixteen options (power saving on for any value but 0), stored "
     "whatever the operation"},
    {0x0B070000, kAnyOfKind,
     "one byte of \"CpuSetup\", \"Setup\", \"PchSetup\" or \"SaSetup\", through the BIOS mailbox",
     "no", "with OPERATION_SAVE: the byte"},
    {0x000600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x030600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x040600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x060600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x090600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x0B0600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x0E0600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x100600A0, kExactItem, "none", "no", "nothing (not supported)"},
    {0x110600A0, kExactItem, "none", "no", "nothing (not supported)"},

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

    // Group 0x11: the watchdog, armed even while the firmware holds the Global Lock.
    {0x11060007, kExactItem,
     "Super I/O watchdog: device 0x0D register 0xF0, device 0x08 registers 0x30 and 0xF9", "no",
     "the value's low byte: 1 to 255 arms the watchdog with that count, 0 disarms it, whatever the "
     "operation; GetItem is not supported"},

    {0x00000000, kAnyInGroup, "none (numbers fixed in the library)", "no",
     "nothing (not supported)"},
    {0x06000000, kAnyInGroup, "Super I/O sensor window", "GetItem only", "nothing (not supported)"},
    {0x0E000000, kAnyInGroup,
     "CPU voltage regulator over SMBus; OCMR settings offset 1182 or 1195 once, at load", "yes",
     "the level to the regulator, whatever the operation; never the variable"},
};

// The items the kind and group rows above stand for.
constexpr uint32_t kSharedRowItems[] = {
    0x00060001, 0x00060008, 0x00060009, 0x00070005,                          // group 0x00
    0x030D0012, 0x030D0022, 0x030D0026, 0x030D0028,                          // 0x030D kind
    0x06030012, 0x06030015, 0x06030014, 0x06020011, 0x06020061, 0x06020062,  // group 0x06
    0x06020063, 0x06020064,                                                  //
    0x0B070060, 0x0B070061, 0x0B070062, 0x0B070063, 0x0B070064, 0x0B070065,  // 0x0B07 kind
    0x0B070066, 0x0B070067, 0x0B070068, 0x0B070069, 0x0B070070, 0x0B070071,  //
    0x0B070072, 0x0B070073, 0x0B070074, 0x0B070075,                          //
    0x0E080020, 0x0E08002A,                                                  // group 0x0E
};

constexpr ItemReach kNotRecorded = {0, kExactItem, "", "", ""};

struct KindUnit {
  uint32_t id;     // an item id, or 0xGGTT0000 with kAnyOfKind
  uint32_t match;  // kExactItem or kAnyOfKind
  UnitScale scale;
};

// Readings pass the measured quantity in these units; the board's rails count their
// positions in them (the regulator's two rails in millivolts, the others in 10 µV).
constexpr KindUnit kUnits[] = {
    {0x03020027, kExactItem, {"mV", "mV", 1, 1, false}},
    {0x03020061, kExactItem, {"mV", "mV", 1, 1, false}},
    {0x03020000, kAnyOfKind, {"10 µV", "µV", 10, 1, false}},
    {0x06030000, kAnyOfKind, {"0.1 °C", "°C", 1, 10, true}},
    {0x06040000, kAnyOfKind, {"RPM", "RPM", 1, 1, false}},
    {0x06020000, kAnyOfKind, {"mV", "mV", 1, 1, false}},
};

constexpr UnitScale kPlainNumber = {"", "", 1, 1, false};

bool SharesARow(uint32_t id) {
  for (uint32_t listed : kSharedRowItems)
    if (listed == id) return true;
  return false;
}

}  // namespace

const ItemReach &ReachOf(uint32_t id) {
  for (const ItemReach &row : kReach) {
    if ((id & row.match) != row.id) continue;
    if (row.match == kExactItem || SharesARow(id)) return row;
  }
  return kNotRecorded;
}

bool HasReachRow(uint32_t id) { return &ReachOf(id) != &kNotRecorded; }

const UnitScale &UnitScaleOf(uint32_t id) {
  for (const KindUnit &row : kUnits)
    if ((id & row.match) == row.id) return row.scale;
  return kPlainNumber;
}

const char *UnitOf(uint32_t id) { return UnitScaleOf(id).text; }

}  // namespace tools

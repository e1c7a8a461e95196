/*
 * Decides from an item's id alone how a profile treats it: saved as a value, per core or as
 * sub-items, left out with a reason, or ignored. ProfileRuleOf searches one constant table from
 * the top and falls back to a shared rule when no row fits. The per-core rows name the item that
 * selects the core, and those selector items have rows of their own that keep them out of the
 * profile.
 */
#include "tools/brellis-host/profiles/profile_items.h"

#include "brellis/item_model.h"
#include "tools/brellis-host/items/item_reach.h"

namespace tools {
namespace {

// These are combined as flags: the row for 0x13060050 carries both, while the other written rows
// carry one.
constexpr uint32_t kSave = OPERATION_SAVE, kApply = OPERATION_APPLY;
// The answer for an id that no row covers. It gives no reason text, unlike the NotSaved rows, so
// the two cases can be told apart by role.
constexpr ProfileRule kIgnored = {0, kExactItem, ProfileRole::Ignored, 0, false, "", "", 0};

// Builds a row for one exact id with no operation, so nothing is written for it; the reason is the
// part that differs from row to row.
constexpr ProfileRule NotSaved(uint32_t id, const char *reason) {
  return {id, kExactItem, ProfileRole::NotSaved, 0, false, "", reason, 0};
}

// Items first, then kinds and groups; the first row that matches wins. Each item is written
// with the operation whose effect its GetItem reads, and only that one: a value that also
// goes where no GetItem looks (the OCMR copies of the regulator voltages, say) could not be
// put back as it was by a rollback.
constexpr ProfileRule kRules[] = {
    // id, match, role, operation, selector, side effect, reason, select item
    {0x03010060, kExactItem, ProfileRole::Value, kApply, false,
     "the graphics domain's ratio and the graphics ratio limit byte take the ratio, also where "
     "they held none before",
     "", 0},
    {0x03060013, kExactItem, ProfileRole::PerCore, kApply, false, "", "", 0x030600F0},
    {0x03060015, kExactItem, ProfileRole::PerCore, kApply, false, "", "", 0x030600F5},
    {0x030600FD, kExactItem, ProfileRole::Value, kApply, false,
     "MSR 0x620's lowest ring ratio takes the ratio too", "", 0},
    {0x03060F0A, kExactItem, ProfileRole::Value, kApply, false, "", "", 0},
    {0x030D0000, kAnyOfKind, ProfileRole::SubItems, kApply, false,
     "FIVR configuration bit 3 is cleared", "", 0},
    {0x03020027, kExactItem, ProfileRole::Value, kApply, false,
     "the CPU regulator's mode registers take the bits of the rail's mode (the extension bit "
     "in offset mode)",
     "", 0},
    {0x03020061, kExactItem, ProfileRole::Value, kApply, false,
     "the CPU regulator's mode registers take the bits of the rail's mode (the extension bit "
     "in offset mode)",
     "", 0},
    {0x03020000, kAnyOfKind, ProfileRole::Value, kApply, false, "", "", 0},
    NotSaved(0x030600F0,
             "it chooses the core the ratio items address; the ratios are saved "
             "core by core"),
    NotSaved(0x030600F5,
             "it chooses the core the ratio items address; the ratios are saved "
             "core by core"),
    NotSaved(0x03010011,
             "its SetItem changes nothing, and its GetItem answers whatever value "
             "it is given"),
    {0x04070010, kExactItem, ProfileRole::Value, kSave, false, "", "", 0},
    {0x04070070, kExactItem, ProfileRole::Value, kSave, false, "", "", 0},
    NotSaved(0x040D007D,
             "its GetItem answers the fan's drive alone, not the switch and drive "
             "its SetItem takes"),
    NotSaved(0x040D002B, "its source lists live in the plug-in and start empty at every load"),
    NotSaved(0x0406002C,
             "its GetItem is not supported; its SetItem hands the fan control a "
             "temperature"),
    NotSaved(0x09060001, "it reads 2 whatever it stores, so what it holds cannot be read back"),
    {0x09080000, kExactItem, ProfileRole::Value, kSave, true, "", "", 0},
    NotSaved(0x0B060001, "the plug-in keeps it only until it is unloaded"),
    NotSaved(0x0B060055,
             "it sets the sixteen power-management options at once, which are saved "
             "one by one"),
    {0x0B070000, kAnyOfKind, ProfileRole::Value, kSave, false, "", "", 0},
    {0x0E080000, kAnyOfKind, ProfileRole::Value, kApply, false, "", "", 0},
    NotSaved(0x10070002,
             "its GetItem is not supported, and setting it only asks for the setup "
             "screen at the next start"),
    {0x10080000, kAnyOfKind, ProfileRole::Value, kSave, false, "", "", 0},
    NotSaved(0x11060007,
             "its GetItem is not supported, and setting it arms or disarms the "
             "watchdog"),
    {0x13060050, kExactItem, ProfileRole::Value, kSave | kApply, false, "", "", 0},
};

}  // namespace

// Returns a reference to a constant with static lifetime, so callers may keep it. An unknown id is
// not an error: it gets the Ignored rule.
const ProfileRule &ProfileRuleOf(uint32_t id) {
  // The mask is applied to the id but not to the row, so a row whose id has bits outside its own
  // mask could never match. Order matters as well: 0x03020027 has its own row above the kind row
  // 0x03020000, and below it the item would lose its side effect text.
  for (const ProfileRule &row : kRules)
    if ((id & row.match) == row.id) return row;
  return kIgnored;
}

}  // namespace tools

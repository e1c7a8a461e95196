/*
 * Flattens the state of a board into named byte strings and compares two such copies name by name.
 * The copy is made under one hold of the board's lock, so its parts fit together; the comparison
 * works on the copies alone and needs no board. A part's name is both its map key and the start of
 * its message, so a part must get the same name in both copies to be matched.
 */
#include "sim/board_snapshot.h"

#include <cstdio>

#include "sim/board.h"
#include "sim/firmware/guid.h"
#include "sim/firmware/variable_store.h"

namespace sim {
namespace {

constexpr size_t kBytesNamed = 8;  // differing bytes named per part; the rest are counted

// The digit count is a minimum width: Hex(10, 4) gives 0x000A, while Hex(0x1B0, 1) still gives
// 0x1B0.
std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// Compares the common length only; a longer tail shows just as a size change. {1, 2} against {1,
// 3, 4} gives " byte 0x1: 0x02 -> 0x03; size 2 -> 3;".
std::string ByteChanges(const std::vector<uint8_t> &before, const std::vector<uint8_t> &after) {
  std::string out;
  size_t differing = 0;
  size_t common = before.size() < after.size() ? before.size() : after.size();
  for (size_t i = 0; i < common; ++i) {
    if (before[i] == after[i]) continue;
    // Counting goes on past the limit for the closing total: 11 differing bytes give 8 named and
    // "3 more".
    if (++differing <= kBytesNamed)
      out += " byte " + Hex(i, 1) + ": " + Hex(before[i], 2) + " -> " + Hex(after[i], 2) + ";";
  }
  if (differing > kBytesNamed) out += " " + std::to_string(differing - kBytesNamed) + " more;";
  if (before.size() != after.size())
    out += " size " + std::to_string(before.size()) + " -> " + std::to_string(after.size()) + ";";
  return out;
}

}  // namespace

BoardSnapshot TakeSnapshot(Board &board) {
  auto lock = board.Lock();
  BoardSnapshot state;
  for (const auto &region : board.memory.Regions()) {
    if (region->traffic) continue;
    state.parts["memory " + region->name] =
        std::vector<uint8_t>(region->host, region->host + region->size);
  }
  if (const auto *store = board.Find<VariableStore>()) {
    for (const auto &[key, variable] : store->All()) {
      std::vector<uint8_t> bytes = variable.data;
      // Attributes follow the data, lowest byte first, so with two data bytes a change in
      // attribute bit 0 shows at byte 0x2.
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(variable.attributes >> (8 * i)));
      state.parts["variable " + GuidText(key.guid) + " \"" + Narrow(key.name) + "\""] =
          std::move(bytes);
    }
  }
  for (const auto &[index, value] : board.cpu.Msrs()) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    state.parts["msr " + Hex(index, 1)] = std::move(bytes);
  }
  for (const auto &[name, report] : board.stateReporters) state.parts["model " + name] = report();
  for (const auto &[firstPort, device] : board.ports.Devices()) {
    std::vector<uint8_t> bytes = device->State();
    if (!bytes.empty()) state.parts["port device at " + Hex(firstPort, 4)] = std::move(bytes);
  }
  return state;
}

std::vector<std::string> SnapshotChanges(const BoardSnapshot &before,
                                         const BoardSnapshot &after) {
  std::vector<std::string> changes;
  for (const auto &[name, bytes] : before.parts) {
    auto it = after.parts.find(name);
    if (it == after.parts.end())
      changes.push_back(name + ": removed");
    else if (it->second != bytes)
      changes.push_back(name + ":" + ByteChanges(bytes, it->second));
  }
  // The first pass covered every name in the older copy, so only new names are left here.
  for (const auto &[name, bytes] : after.parts)
    if (!before.parts.count(name)) changes.push_back(name + ": added");
  return changes;
}

}  // namespace sim

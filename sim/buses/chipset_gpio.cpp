/*
 * Turns pad numbers into addresses of configuration words and reads or writes those words in the
 * board's memory, so pad state lives there and this object holds none. Every access goes through
 * PadAddress, whose 0 means an unknown group: a read then gives 0 and a write is dropped. The
 * constructor already writes pads, so the window must be in memory before it runs.
 */
#include "sim/buses/chipset_gpio.h"

#include "sim/board.h"

namespace sim {
namespace {

// The board's GPIO groups: owning port id, offset of the first pad configuration word.
struct PadGroup {
  uint8_t pid;
  uint16_t padConfigBase;
};
constexpr PadGroup kPadGroups[20] = {
    {0x6E, 0x0700}, {0x6E, 0x0890}, {0x6E, 0x0A00}, {0x6E, 0x0AC0}, {0x6E, 0x0C70},
    {0x6D, 0x0700}, {0x6D, 0x0880}, {0x6D, 0x0900}, {0x6C, 0x0700}, {0x6B, 0x0700},
    {0x6B, 0x0790}, {0x6B, 0x0890}, {0x6B, 0x0A10}, {0x6A, 0x0700}, {0x6A, 0x0780},
    {0x6A, 0x08F0}, {0x6A, 0x09E0}, {0x69, 0x0700}, {0x69, 0x0890}, {0x69, 0x0920},
};

}  // namespace

ChipsetGpio::ChipsetGpio(Board &board) : board_(board) {
  for (uint32_t pad : kBoardIdPads) SetPadConfig(pad, kInputLow);
  for (uint32_t pad : {kCpuSmallRailPad, kPchCorePad, kPch105Pad, kPch18Pad})
    SetPadConfig(pad, kInputLow);
  SetPadConfig(kFanDriveSensePad, kInputLow | kInputState);
}

// Each pad takes 16 bytes. Pad 0x08070013 is group 7, pad 0x13: 0x0900 + 0x130 = 0x0A30 under port
// id 0x6D, giving 0xE06D0A30. The top byte of the pad number is ignored.
uint64_t ChipsetGpio::PadAddress(uint32_t pad) {
  uint32_t group = (pad >> 16) & 0xFF;
  if (group >= 20) return 0;
  uint16_t offset = static_cast<uint16_t>(kPadGroups[group].padConfigBase + (pad & 0xFF) * 16);
  return kWindowBase | (uint64_t{kPadGroups[group].pid} << 16) | offset;
}

uint32_t ChipsetGpio::PadConfig(uint32_t pad) const {
  uint64_t address = PadAddress(pad);
  return address == 0 ? 0 : board_.memory.Read32(address);
}

void ChipsetGpio::SetPadConfig(uint32_t pad, uint32_t word) {
  uint64_t address = PadAddress(pad);
  if (address != 0) board_.memory.Write32(address, word);
}

void ChipsetGpio::SetPadInput(uint32_t pad, bool high) {
  uint32_t word = PadConfig(pad);
  SetPadConfig(pad, high ? word | kInputState : word & ~kInputState);
}

uint8_t ChipsetGpio::BoardId() const {
  uint8_t id = 0;
  for (uint32_t pad : kBoardIdPads) id = static_cast<uint8_t>((id << 1) | (PadInput(pad) ? 1 : 0));
  return id;
}

// Only the low three bits are stored, highest on the first pad: id 4 sets the pads high, low, low.
void ChipsetGpio::SetBoardIdPads(uint8_t id) {
  for (int i = 0; i < 3; ++i) SetPadInput(kBoardIdPads[i], ((id >> (2 - i)) & 1) != 0);
}

}  // namespace sim

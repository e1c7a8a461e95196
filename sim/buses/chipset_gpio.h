// The chipset's GPIO pads in its private configuration window (0xE0000000 | port id << 16):
// each pad's first configuration word (bit 0 output state, bit 1 input state, bit 8 input
// buffer disable, bit 9 output buffer disable), found through the board's group table; and
// the three board-id pads, which tell which regulator the board carries.
#pragma once
#include <cstdint>

namespace sim {

class Board;

class ChipsetGpio {
 public:
  static constexpr uint64_t kWindowBase = 0xE0000000;
  static constexpr uint32_t kOutputState = 0x0001, kInputState = 0x0002, kInputDisable = 0x0100,
                            kOutputDisable = 0x0200;
  // A pad used as an input with its output state 0.
  static constexpr uint32_t kInputLow = kOutputDisable;

  static constexpr uint32_t kBoardIdPads[3] = {0x08070013, 0x08070014, 0x08070015};
  // The rail-switch pads and the chassis-fan drive sense pad.
  static constexpr uint32_t kCpuSmallRailPad = 0x08000014;
  static constexpr uint32_t kPchCorePad = 0x08000013;
  static constexpr uint32_t kPch105Pad = 0x08000015;
  static constexpr uint32_t kPch18Pad = 0x08110015;
  static constexpr uint32_t kFanDriveSensePad = 0x080B000D;  // high: PWM, low: DC

  // Writes the default pad configuration (every named pad an input, board id 0, the fan
  // drive sensed high) into the window the PCI model added.
  explicit ChipsetGpio(Board &board);

  // Physical address of a pad's first configuration word (group in bits 23-16, pad in 7-0);
  // 0 for a group the board does not have.
  static uint64_t PadAddress(uint32_t pad);
  uint32_t PadConfig(uint32_t pad) const;
  void SetPadConfig(uint32_t pad, uint32_t word);
  // The level the pad sees (its input state bit).
  bool PadInput(uint32_t pad) const { return (PadConfig(pad) & kInputState) != 0; }
  void SetPadInput(uint32_t pad, bool high);

  // Board id = first pad << 2 | second << 1 | third.
  uint8_t BoardId() const;
  void SetBoardIdPads(uint8_t id);

 private:
  Board &board_;
};

}  // namespace sim

// The board-bus side of the default board: the Super I/O and its hardware monitor, the SMBus
// controller with the CPU voltage regulator and the second regulator device, and the chipset
// GPIO pads; and the board variant, which moves the CPU regulator with the board-id pads.
#pragma once
#include <cstdint>
#include <memory>

namespace sim {

class Board;
class SmbusRegisterFile;

// The two regulators on the SMBus, kept on the board so that a variant change can move one.
struct BoardRegulators {
  static constexpr uint8_t kVariant0Address = 0x20;  // board id 0
  static constexpr uint8_t kOtherAddress = 0x21;     // any other board id
  static constexpr uint8_t kSecondAddress = 0x10;
  std::shared_ptr<SmbusRegisterFile> cpu;
  std::shared_ptr<SmbusRegisterFile> second;
};

// Default registers of the CPU regulator: offset mode with no offset on both rails and for
// both variants' register sets, load-line level 3 on both rails.
void InstallDefaultRegulatorRegisters(SmbusRegisterFile &cpu, SmbusRegisterFile &second);

// Sets the board-id pads and puts the CPU regulator at the address that board answers on:
// 0x20 for board id 0, 0x21 for every other id (the second variant is board id 4).
void SetBoardId(Board &board, uint8_t boardId);
inline constexpr uint8_t kSecondVariantBoardId = 4;
// Variant 0 is board id 0; any other variant, board id 4.
void SetRegulatorVariant(Board &board, uint8_t variant);

SmbusRegisterFile &CpuRegulator(Board &board);
SmbusRegisterFile &SecondRegulator(Board &board);

}  // namespace sim

// Which CPU voltage regulator the board carries, told by three chipset board-id pads, and
// the SMBus address it answers on.
#pragma once
#include <stdint.h>

namespace buses {

// Rows of six bytes looked up by byte 0 (the board id); byte 2 is the regulator variant.
inline constexpr uint32_t kBoardVariantRows = 2;
inline constexpr uint32_t kBoardVariantRowSize = 6;
inline constexpr uint32_t kBoardVariantIdByte = 0;
inline constexpr uint32_t kBoardVariantRegulatorByte = 2;
extern const uint8_t BoardVariantTable[kBoardVariantRows][kBoardVariantRowSize];

// Board id = first << 2 | second << 1 | third, from the pads' input states.
inline constexpr uint32_t kBoardIdPads[3] = {0x08070013, 0x08070014, 0x08070015};

// Not computed yet, no board row for the id, or a board-id pad that could not be read.
inline constexpr uint8_t kRegulatorVariantUnknown = 0xFF;

// Module-wide, kUnknown at load; shared by the regulator voltage and load-line items and read
// and written with relaxed atomics. It never goes back to kUnknown once known.
extern uint8_t RegulatorVariant;

// The variant byte of the board's row, or kUnknown when no row matches or a pad read fails.
uint8_t GetRegulatorVariant();
// RegulatorVariant, looked up and kept first while it is unknown.
uint8_t ResolveRegulatorVariant();
// Looks the variant up again and keeps the answer unless it is unknown; returns RegulatorVariant.
uint8_t RefreshRegulatorVariant();

// The regulator's 7-bit SMBus address: 0x20 for variant 0, 0x21 for any other (unknown too).
constexpr uint8_t RegulatorAddress(uint8_t variant) { return variant == 0 ? 0x20 : 0x21; }
// The address for the kept RegulatorVariant.
uint8_t RegulatorAddress();

}  // namespace buses

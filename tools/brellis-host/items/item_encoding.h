// How an item's id and minimum pack their facts: the id's kind, the minimum's quantity and mark.
#pragma once
#include <cstdint>

namespace tools {

inline constexpr uint32_t Kind(uint32_t id) { return (id >> 16) & 0xFF; }
inline constexpr uint32_t kKindFrequency = 0x01, kKindVoltage = 0x02, kKindSwitch = 0x07,
                          kKindDataBlock = 0x0D;

// Items whose positions stand for clock multipliers.
inline constexpr uint32_t kRatioItems[] = {
    0x03010060,  // CPU Graphics Frequency
    0x030600F9,  // Default Performance Core Ratio
    0x03060013,  // Performance Core Ratio
    0x03060015,  // Efficient Core Ratio
    0x030600FD,  // CPU Cache Ratio
};

inline constexpr bool IsRatioItem(uint32_t id) {
  for (uint32_t ratio : kRatioItems)
    if (ratio == id) return true;
  return false;
}

// The top byte of some minimums is the host's own marking, not part of the number.
inline constexpr uint32_t Quantity(uint32_t minimum) { return minimum & 0x00FFFFFF; }
// Marks a voltage minimum given in units of 10 uV.
inline constexpr uint32_t kTenMicrovoltMark = 0xFE;

// A 24-bit minimum whose top bit is set is negative (an offset range such as -635 mV).
inline constexpr int64_t SignedQuantity(uint32_t minimum) {
  const int64_t q = Quantity(minimum);
  return (q & 0x800000) ? q - 0x1000000 : q;
}

}  // namespace tools

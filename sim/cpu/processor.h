// The default processor of the board: 8 performance and 8 efficient cores, ratio limits
// programmable, unlimited overclocking bins, Intel graphics, ring overclocking allowed.
// Tests change the MSRs, CPUID answers, mailbox words and graphics bytes from there.
#pragma once
#include <cstdint>

namespace sim {

class Board;

namespace processor {

// MSRs the plug-in reads and writes.
inline constexpr uint32_t kPlatformInfo = 0xCE;      // bit 28 limits programmable; 15:8 base
inline constexpr uint32_t kFlexRatio = 0x194;        // 15:8 flex ratio; 19:17 bins (7 unlimited)
inline constexpr uint32_t kMiscEnable = 0x1A0;       // bit 38 turbo disabled
inline constexpr uint32_t kTurboRatioLimit = 0x1AD;  // byte i: performance core entry i
inline constexpr uint32_t kRingRatioLimit = 0x620;   // 6:0 highest, 14:8 lowest ring ratio
inline constexpr uint32_t kEfficientTurboRatioLimit = 0x650;  // byte i: efficient core entry i

inline constexpr uint64_t kDefaultPlatformInfo = 0x0000000010002400;  // base ratio 36
inline constexpr uint64_t kDefaultFlexRatio = 0x00000000000E0000;     // bins unlimited, no flex
inline constexpr uint64_t kDefaultMiscEnable = 0x0000000000850089;    // turbo enabled
inline constexpr uint64_t kDefaultTurboRatios = 0x3131323233333434;   // 52 52 51 51 50 50 49 49
inline constexpr uint64_t kDefaultEfficientTurboRatios = 0x2A2A2A2A2A2A2A2A;  // 42 each
inline constexpr uint64_t kDefaultRingRatios = 0x000000000000082F;            // 47 down to 8

// CPUID leaf 6 EAX; bit 1 is turbo boost available.
inline constexpr uint32_t kDefaultThermalPowerEax = 0x00DF8FF7;

// Graphics ratio bytes (in the graphics controller's register window).
inline constexpr uint64_t kGraphicsRegisterPage = 0xFEDC5000;
inline constexpr uint64_t kGraphicsRatioLimit = 0xFEDC5994;       // 0xFF: no limit
inline constexpr uint64_t kGraphicsRatioCapability = 0xFEDC5998;  // highest graphics ratio
inline constexpr uint8_t kDefaultGraphicsRatioLimit = 0xFF;
inline constexpr uint8_t kDefaultGraphicsRatioCapability = 22;

// Overclocking mailbox defaults: capabilities per domain (7:0 limit, 8 ratio, 9 voltage
// overrides, 10 offset), and FIVR and AVX words.
inline constexpr uint32_t kCoreCapabilities = 0x753;      // ratios up to 83
inline constexpr uint32_t kGraphicsCapabilities = 0x73C;  // up to 60
inline constexpr uint32_t kRingCapabilities = 0x753;
inline constexpr uint32_t kVoltageOnlyCapabilities = 0x600;  // system agent, L2
inline constexpr uint32_t kDefaultFivrWord = 0x0000000C;
inline constexpr uint32_t kDefaultAvxWord = 0x00000400;  // offset 0, another setting in bit 10

}  // namespace processor
}  // namespace sim

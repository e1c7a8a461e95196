// Ids of the plug-in's items that the tests of several files drive, each named once.
#pragma once
#include <cstdint>

namespace support {

// Group 0x0B (turbo profile and power management).
inline constexpr uint32_t kTurboProfile = 0x0B060024;
// Group 0x10 (boot).
inline constexpr uint32_t kEnterSetup = 0x10070002;
inline constexpr uint32_t kFastBoot = 0x10080003;
inline constexpr uint32_t kBootAfterG3 = 0x10080004;
// Group 0x11 (watchdog).
inline constexpr uint32_t kWatchdogHeader = 0x110600A0;
inline constexpr uint32_t kWatchdog = 0x11060007;
// Group 0x13 (lighting).
inline constexpr uint32_t kLedSwitch = 0x13060050;

}  // namespace support

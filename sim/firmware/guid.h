// Binary GUIDs (first three fields little-endian) and the ones this board's firmware uses.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

using Guid = std::array<uint8_t, 16>;

// Stores a, b and c low byte first and takes d in the order given, so a = 0xEC87D643 becomes the
// bytes 43 D6 87 EC. Being constexpr, it lets the constants below be built at compile time.
constexpr Guid MakeGuid(uint32_t a, uint16_t b, uint16_t c, std::array<uint8_t, 8> d) {
  return Guid{static_cast<uint8_t>(a),       static_cast<uint8_t>(a >> 8),
              static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 24),
              static_cast<uint8_t>(b),       static_cast<uint8_t>(b >> 8),
              static_cast<uint8_t>(c),       static_cast<uint8_t>(c >> 8),
              d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]};
}

// The result is 36 characters with uppercase digits and no braces, so compare texts from elsewhere
// by parsing them, not as strings.
std::string GuidText(const Guid &guid);
// The registry form GuidText writes (EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9, either case);
// nothing for any other text.
std::optional<Guid> ParseGuid(const std::string &text);

namespace guids {
// The constants are inline, so every source file that includes this header shares one object for
// each.
inline constexpr Guid kSetup =
    MakeGuid(0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9});
inline constexpr Guid kOcmr =
    MakeGuid(0xA3A3B874, 0x7636, 0x4182, {0xBA, 0x1E, 0xF5, 0x2C, 0x58, 0x44, 0x94, 0xE3});
// The UEFI specification's own namespace, which holds variables such as BootOrder; the value is
// fixed by that standard.
inline constexpr Guid kGlobalVariable =
    MakeGuid(0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C});
inline constexpr Guid kCpuSetup =
    MakeGuid(0xB08F97FF, 0xE6E8, 0x4193, {0xA9, 0x97, 0x5E, 0x9E, 0x9B, 0x0A, 0xDB, 0x32});
inline constexpr Guid kPchSetup =
    MakeGuid(0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84});
inline constexpr Guid kSaSetup =
    MakeGuid(0x72C5E28C, 0x7783, 0x43A1, {0x87, 0x67, 0xFA, 0xD7, 0x3F, 0xCC, 0xAF, 0xA4});
inline constexpr Guid kFtm =
    MakeGuid(0x4034591C, 0x48EA, 0x4CDC, {0x86, 0x4F, 0xE7, 0xCB, 0xF2, 0xD0, 0xCF, 0x61});
}  // namespace guids

}  // namespace sim

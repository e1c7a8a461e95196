// Capsule files for the flash library: the 0x1000-byte header around a 16 MiB flash image, and file I/O.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

inline constexpr uint32_t kFlashImageSize = 0x01000000;
inline constexpr uint32_t kCapsuleHeaderSize = 0x1000;
inline constexpr uint32_t kCapsuleSize = kCapsuleHeaderSize + kFlashImageSize;

// Wraps a 16 MiB image: GUID, header size 0x1000, image size 0x1001000, image offset 0x1000.
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image);

// Throws std::runtime_error with a readable reason.
std::vector<uint8_t> ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace tool

// Capsule files for the flash library: the 0x1000-byte header around a 16 MiB flash image, and file
// I/O.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tarnfeld/flash_library.h"

namespace tools {

inline constexpr uint32_t kFlashImageSize = TELM_FLASH_SIZE;
inline constexpr uint32_t kCapsuleSize = TELM_CAPSULE_SIZE;

// Wraps a 16 MiB image: GUID, header size 0x1000, image size 0x1001000, image offset 0x1000.
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image);

// The 16 MiB image of a kCapsuleSize capsule, at the offset its header gives; null where that
// offset puts it outside the capsule (the library refuses such a header).
inline const uint8_t *CapsuleImage(const std::vector<uint8_t> &capsule) {
  if (capsule.size() < kCapsuleSize) return nullptr;
  const uint32_t offset = capsule[TELM_CAPSULE_IMAGE_OFFSET_AT] |
                          (uint32_t{capsule[TELM_CAPSULE_IMAGE_OFFSET_AT + 1]} << 8);
  return offset <= kCapsuleSize - kFlashImageSize ? capsule.data() + offset : nullptr;
}

// A capsule file, exactly kCapsuleSize bytes; any other size is refused from the
// file's size alone, before anything is read.
std::vector<uint8_t> ReadCapsule(const std::string &path);

// Throw FileError with a readable reason.
std::vector<uint8_t> ReadFile(const std::string &path);
// Refuses a file of any other size without reading it.
std::vector<uint8_t> ReadFileOfSize(const std::string &path, uint64_t size, const char *what);
// Whole or not at all (atomic_file.h); `what` names the file in errors.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes,
               const char *what = "the file");

}  // namespace tools

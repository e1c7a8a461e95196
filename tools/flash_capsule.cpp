#include "tools/flash_capsule.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tool {
namespace {

// {4A3CA68B-7723-48FB-803D-578CC1FEC44D}
constexpr uint8_t kCapsuleGuid[16] = {0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48,
                                      0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D};

void Put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image) {
  if (image.size() != kFlashImageSize)
    throw std::runtime_error("a flash image is exactly 16 MiB (16777216 bytes), this one has " +
                             std::to_string(image.size()));
  std::vector<uint8_t> capsule(kCapsuleSize, 0);
  std::memcpy(capsule.data(), kCapsuleGuid, sizeof kCapsuleGuid);
  Put32(capsule, 0x10, kCapsuleHeaderSize);
  Put32(capsule, 0x18, kCapsuleSize);
  capsule[0x1C] = static_cast<uint8_t>(kCapsuleHeaderSize);
  capsule[0x1D] = static_cast<uint8_t>(kCapsuleHeaderSize >> 8);
  std::memcpy(capsule.data() + kCapsuleHeaderSize, image.data(), kFlashImageSize);
  return capsule;
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  // In 64 KiB reads: images are 16 MiB, far too many to take a character at a time.
  std::vector<uint8_t> bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tool

#include "tools/tarnfeld-flash/flash_capsule.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"

namespace tools {

std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image) {
  if (image.size() != kFlashImageSize)
    throw FileError("a flash image is exactly 16 MiB (16777216 bytes), this one has " +
                    std::to_string(image.size()));
  std::vector<uint8_t> capsule(kCapsuleSize, 0);
  TELM_WriteCapsuleHeader(capsule.data());
  std::memcpy(capsule.data() + TELM_CAPSULE_HEADER_SIZE, image.data(), kFlashImageSize);
  return capsule;
}

std::vector<uint8_t> ReadCapsule(const std::string &path) {
  // A short file must never reach the library padded: the padding would be flashed.
  return ReadFileOfSize(path, kCapsuleSize, "a capsule");
}

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot open " + path + ": " + std::strerror(errno));
  // In 64 KiB reads: images are 16 MiB, far too many to take a character at a time.
  std::vector<uint8_t> bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  if (in.bad()) throw FileError("cannot read " + path);
  return bytes;
}

std::vector<uint8_t> ReadFileOfSize(const std::string &path, uint64_t size, const char *what) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status))
    throw FileError("cannot open " + path + ": " + (ec ? ec.message() : "no such file"));
  if (!std::filesystem::is_regular_file(status)) throw FileError(path + " is not a regular file");
  uint64_t actual = std::filesystem::file_size(path, ec);
  if (ec) throw FileError("cannot read the size of " + path + ": " + ec.message());
  if (actual != size)
    throw FileError(path + " has " + std::to_string(actual) + " bytes; " + what + " has exactly " +
                    std::to_string(size) + " bytes");
  std::vector<uint8_t> bytes(size);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot open " + path + ": " + std::strerror(errno));
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size));
  if (static_cast<uint64_t>(in.gcount()) != size) throw FileError("cannot read all of " + path);
  return bytes;
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes, const char *what) {
  WriteFileAtomically(
      path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), what);
}

}  // namespace tools

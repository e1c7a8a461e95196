#include "tools/tarnfeld-flash/flash_readout.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tarnfeld/flash_library.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_capsule.h"

namespace tools {
namespace {

constexpr uint32_t kTopMegabyte = TELM_FLASH_SIZE - 0x100000;
constexpr char kMarker[] = "$BOOTEFI$";

// A NUL-terminated text of at most `width` bytes; what follows the terminator is not read.
std::string Text(const uint8_t *at, size_t width) {
  const void *end = std::memchr(at, 0, width);
  return std::string(reinterpret_cast<const char *>(at),
                     end ? static_cast<const uint8_t *>(end) - at : width);
}

}  // namespace

FirmwareFile ReadFirmwareFile(const std::string &path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  const bool sized = !ec && std::filesystem::is_regular_file(status);
  const uint64_t size = sized ? std::filesystem::file_size(path, ec) : 0;
  FirmwareFile file;
  if (sized && !ec && size == TELM_FLASH_SIZE) {
    file.capsule = MakeCapsule(ReadFileOfSize(path, TELM_FLASH_SIZE, "an image"));
    file.imageOffset = TELM_CAPSULE_HEADER_SIZE;
    return file;
  }
  // A file of neither size is named as such: verify and info take both kinds.
  if (sized && !ec && size != TELM_CAPSULE_SIZE)
    throw FileError(path + " has " + std::to_string(size) + " bytes; an image has exactly " +
                    std::to_string(TELM_FLASH_SIZE) + " bytes and a capsule " +
                    std::to_string(TELM_CAPSULE_SIZE));
  // Anything else is taken as a capsule, with the capsule's size rule and its refusals.
  file.capsule = ReadCapsule(path);
  file.wasCapsule = true;
  file.imageOffset = file.capsule[TELM_CAPSULE_IMAGE_OFFSET_AT] |
                     (file.capsule[TELM_CAPSULE_IMAGE_OFFSET_AT + 1] << 8);
  if (file.imageOffset > TELM_CAPSULE_SIZE - TELM_FLASH_SIZE)
    throw FileError(path + ": the capsule's image offset " + HexShort(file.imageOffset) +
                    " puts its 16 MiB image past the end of the file");
  return file;
}

std::optional<BootBlock> FindBootBlock(const uint8_t *image) {
  const size_t marker = sizeof kMarker - 1;
  const uint8_t *top = image + kTopMegabyte;
  for (uint32_t i = 0; i + marker <= 0x100000; ++i) {
    if (top[i] != '$' || std::memcmp(top + i, kMarker, marker) != 0) continue;
    // The fields run to 0x6F past the marker; a block cut off by the end of the flash has
    // only what fits.
    const uint32_t room = 0x100000 - i;
    BootBlock block{kTopMegabyte + i, room > 0x0B ? top[i + 0x0B] : uint8_t{0}, "", "", ""};
    if (room > 0x0E) block.model = Text(top + i + 0x0E, std::min<uint32_t>(0x4A - 0x0E, room - 0x0E));
    if (room > 0x4A) block.customer = Text(top + i + 0x4A, std::min<uint32_t>(0x20, room - 0x4A));
    if (room > 0x6A) block.project = Text(top + i + 0x6A, std::min<uint32_t>(5, room - 0x6A));
    return block;
  }
  return std::nullopt;
}

nlohmann::json BootBlockJson(const std::optional<BootBlock> &block) {
  if (!block) return nullptr;
  return {{"offset", Hex32(block->offset)},
          {"versionByte", block->versionByte},
          {"model", block->model},
          {"customer", block->customer},
          {"project", block->project}};
}

std::string BootBlockText(const std::optional<BootBlock> &block) {
  if (!block) return "no \"$BOOTEFI$\" block in the top megabyte";
  return "\"$BOOTEFI$\" at " + Hex32(block->offset) + ": version byte " +
         std::to_string(block->versionByte) + ", " + block->model + ", customer " +
         block->customer + ", project " + block->project;
}

}  // namespace tools

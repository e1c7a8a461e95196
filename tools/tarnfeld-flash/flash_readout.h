// What the flash tool reads out of a firmware file or the installed flash: a 16 MiB image or a
// capsule around one, and the "$BOOTEFI$" identity block the library tests.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tools {

// A firmware file as the library takes it: the capsule (one made around a plain image), and
// where its 16 MiB image starts.
struct FirmwareFile {
  std::vector<uint8_t> capsule;
  uint32_t imageOffset = 0;
  bool wasCapsule = false;
  const uint8_t *Image() const { return capsule.data() + imageOffset; }
};

// Exactly a 16 MiB image or a capsule of 0x1001000 bytes whose image lies inside it; any other
// size, a directory or an unreadable file is a FileError before anything is read.
FirmwareFile ReadFirmwareFile(const std::string &path);

// The identity block the library searches for in the top megabyte of the flash.
struct BootBlock {
  uint32_t offset;        // flash offset of "$BOOTEFI$"
  uint8_t versionByte;    // the library refuses an installed one above 1
  std::string model, customer, project;
};

// The first "$BOOTEFI$" in the top megabyte of a 16 MiB image, as the library finds it.
std::optional<BootBlock> FindBootBlock(const uint8_t *image);
nlohmann::json BootBlockJson(const std::optional<BootBlock> &block);
// "$BOOTEFI$ at 0x00F40000: version byte 1, KESTA-Q710R-LX-M2, customer ZORV, project K3068".
std::string BootBlockText(const std::optional<BootBlock> &block);

}  // namespace tools

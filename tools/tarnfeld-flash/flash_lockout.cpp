#include "tools/tarnfeld-flash/flash_lockout.h"

#include "flash/boot_block.h"
#include "tarnfeld/flash_library.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_readout.h"
#include "tools/tarnfeld-flash/flash_text.h"

namespace tools {

std::optional<LockOut> LaterUpdatesRefused(const uint8_t *image) {
  const std::optional<BootBlock> block = FindBootBlock(image);
  // Without a block (one cut off by the end of the flash is none to the library) a later update
  // is refused (0x80000010) only until the tool repairs it from that update's capsule.
  if (!block || block->offset + flash::kBootBlockSize > TELM_FLASH_SIZE) return std::nullopt;
  const uint8_t *at = image + block->offset;
  if (const uint32_t identity = flash::TestBootBlockIdentity(at); identity != 0)
    return LockOut{identity,
                   "the capsule's identity block names model " + block->model + ", customer " +
                       block->customer + ", project " + block->project + ", not this board's"};
  if (flash::BootBlockOutdated(at))
    return LockOut{TELM_RESULT_IMAGE_OUTDATED,
                   "the capsule's identity block has version byte " +
                       std::to_string(block->versionByte) + ", above " +
                       std::to_string(flash::kLatestBootBlockVersion)};
  return std::nullopt;
}

std::string LockOutRefusal(const LockOut &lockOut) {
  std::string text = "update refused before writing: " + lockOut.reason +
                     "; once it is installed, the library refuses every later update, of this "
                     "capsule or of the installed firmware's own image (" +
                     Hex32(lockOut.result) + " " + FlashResultName(lockOut.result) + ")";
  return text + "; --flags 0x8 (UPDATE_FLAG_NO_BOARD_CHECK) installs it all the same, and every "
                "later update then needs that flag too";
}

}  // namespace tools

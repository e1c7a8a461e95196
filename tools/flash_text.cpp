#include "tools/flash_text.h"

#include <cstdio>

#include "flash/result_codes.h"
#include "flash/update_flags.h"

namespace tools {
namespace {

struct NamedResult {
  uint32_t code;
  const char *name;
};

#define NAMED(code) \
  { flash::code, #code }
constexpr NamedResult kResults[] = {
    NAMED(RESULT_SUCCESS),
    NAMED(RESULT_WRONG_PROJECT),
    NAMED(RESULT_WRONG_MODEL),
    NAMED(RESULT_WRONG_CUSTOMER),
    NAMED(RESULT_IMAGE_OUTDATED),
    NAMED(RESULT_LAYOUT_MISMATCH),
    NAMED(RESULT_NO_BOOT_BLOCK),
    NAMED(RESULT_SETUP_FAILED),
    NAMED(RESULT_BAD_BUFFER_SIZE),
    NAMED(RESULT_CALLER_REFUSED),
    NAMED(RESULT_FLASH_WRITE_FAILED),
    NAMED(RESULT_BAD_CAPSULE_HEADER),
    NAMED(RESULT_SECURE_LOAD_FAILED),
    NAMED(RESULT_SECURITY_FAILED),
    NAMED(RESULT_BACKUP_REFUSED),
};
#undef NAMED

bool ToolOfTheFirstKind(uint16_t id) { return (id >> 8) == 0x01 && id != 0x0101; }

}  // namespace

std::string FlashResultName(uint32_t result) {
  for (const NamedResult &r : kResults)
    if (r.code == result) return r.name;
  return "";
}

std::string CallerIdRefusal(uint32_t callerId) {
  char text[256];
  std::snprintf(text, sizeof text,
                "the library serves no tool with caller id 0x%04X (TELM_caller_id 0x%08X): it "
                "accepts 0x01xx (0x0100: the library writes the flash itself), 0x0200, 0x0202, "
                "0x2101 and 0x0300; only the low 16 bits count",
                callerId & 0xFFFF, callerId);
  return text;
}

bool LibraryWrites(uint32_t callerId, uint32_t flags) {
  // Caller id 0 makes the update call drop its flags word.
  if (callerId == 0) flags = 0;
  return (flags & flash::UPDATE_FLAG_LOCAL_WRITE) != 0 ||
         ToolOfTheFirstKind(static_cast<uint16_t>(callerId));
}

std::string NothingWrittenNote(uint32_t callerId) {
  char text[200];
  std::snprintf(text, sizeof text,
                "caller id 0x%04X: the firmware has verified the capsule, and with this id the "
                "library leaves the writing to the calling tool; the flash was not written",
                callerId & 0xFFFF);
  return text;
}

}  // namespace tools

/*
 * Puts result codes and caller ids into words, and works out from a caller id and the flags
 * whether an update call writes the flash itself. The functions keep no state and call neither the
 * library nor the board. UpdateFirmware uses LibraryWrites to choose between reporting the tracked
 * writes and adding NothingWrittenNote.
 */
#include "tools/flash_text.h"

#include <cstdio>

#include "tarnfeld/flash_library.h"

namespace tools {
namespace {

struct NamedResult {
  uint32_t code;
  const char *name;
};

// The public header's names, as a flash-tool author writes them.
#define NAMED(code) \
  { code, #code }
// The macro takes code and text from one identifier, so the two cannot drift apart.
constexpr NamedResult kResults[] = {
    NAMED(TELM_RESULT_SUCCESS),
    NAMED(TELM_RESULT_WRONG_PROJECT),
    NAMED(TELM_RESULT_WRONG_MODEL),
    NAMED(TELM_RESULT_WRONG_CUSTOMER),
    NAMED(TELM_RESULT_IMAGE_OUTDATED),
    NAMED(TELM_RESULT_LAYOUT_MISMATCH),
    NAMED(TELM_RESULT_NO_BOOT_BLOCK),
    NAMED(TELM_RESULT_SETUP_FAILED),
    NAMED(TELM_RESULT_BAD_BUFFER_SIZE),
    NAMED(TELM_RESULT_CALLER_REFUSED),
    NAMED(TELM_RESULT_FLASH_WRITE_FAILED),
    NAMED(TELM_RESULT_BAD_CAPSULE_HEADER),
    NAMED(TELM_RESULT_SECURE_LOAD_FAILED),
    NAMED(TELM_RESULT_SECURITY_FAILED),
    NAMED(TELM_RESULT_BACKUP_REFUSED),
};
#undef NAMED

// The shift accepts 0x0100 to 0x01FF, and the second test takes one id out of that range.
bool ToolOfTheFirstKind(uint16_t id) { return (id >> 8) == 0x01 && id != TELM_CALLER_ID_0101; }

}  // namespace

std::string FlashResultName(uint32_t result) {
  for (const NamedResult &r : kResults)
    if (r.code == result) return r.name;
  // An unlisted code gives an empty name, which PrintFailure leaves out of its line.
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
  // The flag is enough by itself. Otherwise the cast drops the high half of the id, so 0x00020100
  // is judged as 0x0100.
  return (flags & UPDATE_FLAG_LOCAL_WRITE) != 0 ||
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

#include "tools/tarnfeld-flash/flash_text.h"

#include <cstdio>
#include <vector>

#include "flash/boot_block.h"
#include "flash/caller_policy.h"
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

struct NamedFlag {
  uint32_t bit;
  const char *name;
};

// The bits a tool may pass in the flags word; any other has no effect in the library, so a
// tool that passes one has mistaken what it does.
#define NAMED(bit) \
  { bit, #bit }
constexpr NamedFlag kToolFlags[] = {
    NAMED(UPDATE_FLAG_NO_BOARD_CHECK),      NAMED(UPDATE_FLAG_LOCAL_WRITE),
    NAMED(UPDATE_FLAG_PARTIAL),             NAMED(UPDATE_FLAG_REPLACE_RECORD_BLOCK),
    NAMED(UPDATE_FLAG_CLEAR_NVRAM),         NAMED(UPDATE_FLAG_REPLACE_BSA),
    NAMED(UPDATE_FLAG_NO_LAYOUT_CHECK),     NAMED(UPDATE_FLAG_SET_FTM),
    NAMED(UPDATE_FLAG_CHANGED_BLOCKS_ONLY),
};
#undef NAMED

// The library's outcomes whose final text is "Image integrity check failed.".
struct IntegrityOutcome {
  uint32_t result;
  const char *reason;
};
constexpr IntegrityOutcome kIntegrityOutcomes[] = {
    {TELM_RESULT_SECURITY_FAILED,
     "the firmware does not enforce secure flashing, and the library updates only a board "
     "that does"},
    {TELM_RESULT_NO_BOOT_BLOCK,
     "the installed firmware has no \"$BOOTEFI$\" block in the top 1 MiB of the flash"},
    {TELM_RESULT_WRONG_PROJECT, "the installed firmware's project code is not this board's"},
    {TELM_RESULT_WRONG_MODEL, "the installed firmware's model identifier is not this board's"},
    {TELM_RESULT_WRONG_CUSTOMER, "the installed firmware's customer is not this board's"},
    {TELM_RESULT_LAYOUT_MISMATCH,
     "a partial update needs firmware volumes at 0x500000, 0x690000, 0x6D0000, 0xF00000 and "
     "0xCD0000, and the installed flash lacks one"},
    {TELM_RESULT_SUCCESS,
     "the library's text for an update that the firmware verified and left to the calling "
     "tool; nothing failed"},
};

// The ids the check accepts, from the library's own table: "0x01xx (0x0100: the library writes
// the flash itself), 0x0200, 0x0202, 0x2101 and 0x0300".
std::string AcceptedCallerIds() {
  char text[64];
  std::snprintf(text, sizeof text, "0x%02Xxx (0x%04X: the library writes the flash itself)",
                flash::kWritingTool.id >> 8, flash::kWritingTool.id);
  std::vector<std::string> ids = {text};
  for (const flash::CallerPolicy &policy : flash::kCallerPolicies) {
    // Ids of the writing tool's high byte are within "0x01xx".
    if (!policy.acceptedByCheck || (policy.id >> 8) == (flash::kWritingTool.id >> 8)) continue;
    std::snprintf(text, sizeof text, "0x%04X", policy.id);
    ids.push_back(text);
  }
  std::string list;
  for (size_t i = 0; i < ids.size(); ++i)
    list += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + ids[i];
  return list;
}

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
                "accepts %s; only the low 16 bits count",
                callerId & 0xFFFF, callerId, AcceptedCallerIds().c_str());
  return text;
}

bool LibraryWrites(uint32_t callerId, uint32_t flags) {
  // Caller id 0 makes the update call drop its flags word.
  if (callerId == 0) flags = 0;
  return (flags & UPDATE_FLAG_LOCAL_WRITE) != 0 || flash::PolicyFor(callerId).libraryWrites;
}

std::string FlagsRefusal(uint32_t flags) {
  char text[200];
  if (flags & UPDATE_FLAG_CHECK_ONLY) {
    std::snprintf(text, sizeof text,
                  "--flags 0x%08X: bit 0x%08X (UPDATE_FLAG_CHECK_ONLY) makes an update a check "
                  "that writes nothing; run the check command instead",
                  flags, UPDATE_FLAG_CHECK_ONLY);
    return text;
  }
  if (flags & UPDATE_FLAG_REPAIR_IDENTITY) {
    std::snprintf(text, sizeof text,
                  "--flags 0x%08X: bit 0x%08X (UPDATE_FLAG_REPAIR_IDENTITY) is the tool's own to "
                  "pass: it does so when the installed firmware has no identity block and the "
                  "capsule's is this board's",
                  flags, UPDATE_FLAG_REPAIR_IDENTITY);
    return text;
  }
  uint32_t known = 0;
  for (const NamedFlag &f : kToolFlags) known |= f.bit;
  const uint32_t unknown = flags & ~known;
  if (unknown == 0) return "";
  std::string bits, names;
  int count = 0;
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((unknown & bit) == 0) continue;
    std::snprintf(text, sizeof text, "%s0x%08X", count++ ? ", " : "", bit);
    bits += text;
  }
  for (const NamedFlag &f : kToolFlags) {
    std::snprintf(text, sizeof text, "%s0x%X %s", names.empty() ? "" : ", ", f.bit, f.name);
    names += text;
  }
  std::snprintf(text, sizeof text, "--flags 0x%08X: ", flags);
  return text + std::string(count == 1 ? "bit " : "bits ") + bits +
         (count == 1 ? " is not a flag" : " are not flags") + " of the flash library (it knows " +
         names + ")";
}

std::string ResultReason(const std::string &message, uint32_t result) {
  if (result == TELM_RESULT_IMAGE_OUTDATED && message.rfind("Image outdated.", 0) == 0)
    return "the installed firmware's version byte is above " +
           std::to_string(flash::kLatestBootBlockVersion) +
           ", and the library updates no firmware newer than it knows; --flags 0x8 "
           "(UPDATE_FLAG_NO_BOARD_CHECK) gets round it";
  if (message.rfind("Image integrity check failed.", 0) != 0) return "";
  for (const IntegrityOutcome &o : kIntegrityOutcomes)
    if (o.result == result) return o.reason;
  return "";
}

std::string RepairedIdentityNote() {
  return "the installed firmware has no \"$BOOTEFI$\" block (an update was interrupted while "
         "writing it) and the capsule's own block is this board's, so the library tests that one "
         "instead (UPDATE_FLAG_REPAIR_IDENTITY)";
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

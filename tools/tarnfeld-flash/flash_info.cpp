#include "tools/tarnfeld-flash/flash_info.h"

#include <cstdio>

#include "json_fields/shown_text.h"
#include "tarnfeld/flash_library.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_text.h"

namespace tools {
namespace {

// What the library does about versions, in `info`'s words.
constexpr const char *kDowngradeRule =
    "the library compares no versions: it refuses an update only when the installed "
    "firmware's version byte is above 1 (0x80000005), unless UPDATE_FLAG_NO_BOARD_CHECK";

const char *SecureFlashing(const InfoReport &info) {
  return info.readBack == TELM_RESULT_BACKUP_REFUSED ? "enforced"
         : info.readBack == 0                        ? "not enforced"
                                                     : "unknown";
}

}  // namespace

void IdentityJson(const InfoReport &info, nlohmann::json &document) {
  nlohmann::json identity = {{"board", info.board},
                             {"customer", info.customer},
                             {"version", info.version},
                             {"date", info.date},
                             {"flashSize", info.flashSize},
                             {"bootBlockVersion", info.bootBlockVersion},
                             {"hardwareCompatibleVersion", info.hardwareCompatibleVersion},
                             {"secureFlashing", SecureFlashing(info)}};
  if (info.readBack != 0 && info.readBack != TELM_RESULT_BACKUP_REFUSED)
    identity["readBack"] = {{"result", Hex32(info.readBack)}, {"message", info.readBackMessage}};
  document["library"] = identity;
  document["installed"] =
      info.installedKnown ? BootBlockJson(info.installed) : nlohmann::json("unreadable");
}

void FileJson(const InfoReport &info, nlohmann::json &document) {
  document["file"] = {{"file", info.file},
                      {"bootBlock", BootBlockJson(info.offered)},
                      {"comparedWithInstalled", info.relation},
                      {"check", CallJson(info.check)},
                      {"libraryWouldTakeIt", info.check.result == 0},
                      {"downgradeRule", kDowngradeRule}};
}

void PrintIdentity(const InfoReport &info) {
  std::printf("Library identity (TELM_*): board %s, customer %s, version %s of %s, flash size "
              "%s, boot-block version %u, hardware compatible version %u\n",
              info.board.c_str(), info.customer.c_str(), info.version.c_str(), info.date.c_str(),
              info.flashSize.c_str(), info.bootBlockVersion, info.hardwareCompatibleVersion);
  std::printf("Secure flashing: %s%s\n", SecureFlashing(info),
              info.readBack == TELM_RESULT_BACKUP_REFUSED ? " (updates allowed, backups refused)"
              : info.readBack == 0 ? " (backups allowed; the library refuses every check and update)"
                                   : "");
  std::printf("Installed firmware: %s\n",
              info.installedKnown ? BootBlockText(info.installed).c_str()
                                  : "not readable (the firmware refuses read-back)");
}

void PrintFile(const InfoReport &info) {
  std::printf("%s: %s\n", json_fields::ShownText(info.file).c_str(), BootBlockText(info.offered).c_str());
  std::printf("  version byte against the installed firmware: %s\n", info.relation.c_str());
  std::printf("  %s\n", kDowngradeRule);
  if (info.check.result == 0)
    std::printf("  the library would take it: yes (%s)\n", info.check.message.c_str());
  else
    std::printf("  the library would take it: no (%s %s)\n", Hex32(info.check.result).c_str(),
                (FlashResultName(info.check.result) + " " + info.check.message).c_str());
  if (!info.check.note.empty()) std::printf("  %s\n", info.check.note.c_str());
}

}  // namespace tools

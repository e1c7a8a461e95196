// What tarnfeld-flash does for each subcommand, once its command line is read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/shared/driver_session.h"

namespace tools {

struct FlashOptions {
  std::string library;  // empty: the default beside the program
  uint32_t callerId = 0x0100;
  uint32_t flags = 0;
  std::string board;       // the board profile a run starts from
  std::string flashImage;  // simulated board: flash contents kept in this file
  bool noSecureFlashing = false;
  bool json = false;
  bool yes = false;      // a real board's flash is written without asking
  bool noWait = false;   // a flash image another run holds is refused instead of waited for
  std::string history;   // the update history (empty: the default for the driver)
  bool verifyAfter = false;  // update: verify the flash against the capsule when it succeeded
  // update: the verification was asked for (--verify); by default a flash the firmware will
  // not read back is left unverified, saying so, instead of failing the update.
  bool verifyAsked = false;
  bool allowOlder = false;   // update: a capsule older than the installed firmware is taken
  bool asksBeforeWriting = false;  // the command's row: a real flash is written once confirmed
  DriverOptions driver;  // which backend the library reaches the hardware through
};

int CheckCapsule(const FlashOptions &options, const std::string &capsulePath);
// A check, then the update with the same capsule, hook and flags.
int UpdateFirmware(const FlashOptions &options, const std::string &capsulePath);
int BackupFirmware(const FlashOptions &options, const std::string &outputPath);
int MakeCapsuleFile(const std::string &imagePath, const std::string &capsulePath, bool json);
// The files a run reads and writes, for the check that no output is one of them.
struct FlashFiles {
  std::string capsule, image;  // CAPSULE of check and update, IMAGE of make-capsule
  std::string output;          // FILE of backup, OUT of make-capsule and dump-image
  const char *outputRole = "OUT";
};
void RequireDistinctFlashFiles(const FlashOptions &options, const FlashFiles &files);
int DumpInstalledImage(const FlashOptions &options, const std::string &outputPath);
// The library's identity words, the installed firmware's and, given a file, the file's, and
// whether the library would take it.
int ShowInfo(const FlashOptions &options, const std::string &path);
// Exit 0 when every area an update writes holds what the file would leave there, 1 when not.
int VerifyFirmware(const FlashOptions &options, const std::string &path);
// The flash plan; for one file its areas against the installed flash, for two against each
// other. `svgPath`: also the layout as a drawing.
int ShowAreas(const FlashOptions &options, const std::vector<std::string> &paths,
              const std::string &svgPath);
int ShowHistory(const FlashOptions &options);

}  // namespace tools

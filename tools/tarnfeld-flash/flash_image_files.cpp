// backup, make-capsule and dump-image: the commands whose work is a file written whole.
#include <cstdio>
#include <string>
#include <vector>

#include "json_fields/shown_text.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_capsule.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_report.h"
#include "tools/tarnfeld-flash/flash_session.h"
#include "tools/tarnfeld-flash/simulated_update.h"

namespace tools {

int BackupFirmware(const FlashOptions &options, const std::string &outputPath) {
  RequireWritableFile(outputPath, "the backup");  // before the library reads 16 MiB for it
  return WithLibrary(options, "backup", [&](auto &library, auto &driver, auto &document) {
    std::vector<uint8_t> buffer(kFlashImageSize);
    uint32_t length = kFlashImageSize;
    CallReport backup;
    backup.result = library.read(buffer.data(), &length);
    backup.message = library.Message();
    // Not the recorded board's firmware: nothing is saved.
    if (driver.ReportDivergence(true)) {
      document["backup"] = CallJson(backup);
      return kExitRefused;
    }
    if (backup.result == 0) {
      backup.bytes = length;
      buffer.resize(length);
      WriteAfterLibrary([&] { WriteFile(outputPath, buffer, "the backup"); });
    }
    document["backup"] = CallJson(backup);
    if (backup.result == 0) {
      document["backup"]["file"] = outputPath;
      if (!options.json) PrintBackup(backup, outputPath);
    }
    return Finish(options, "backup", backup);
  });
}

namespace {

// What a command that only writes a file prints: its line, or with --json its document.
void Wrote(bool json, const char *command, const std::string &path, size_t bytes,
           const std::string &line) {
  if (json)
    PrintJson({{"command", command}, {"wrote", path}, {"bytes", bytes}});
  else
    std::printf("%s\n", json_fields::ShownText(line).c_str());
}

}  // namespace

int MakeCapsuleFile(const std::string &imagePath, const std::string &capsulePath, bool json) {
  RequireWritableFile(capsulePath, "the capsule");
  const std::vector<uint8_t> capsule =
      MakeCapsule(ReadFileOfSize(imagePath, kFlashImageSize, "a flash image"));
  WriteFile(capsulePath, capsule, "the capsule");
  Wrote(json, "make-capsule", capsulePath, capsule.size(), "Wrote capsule " + capsulePath + ".");
  return kExitSuccess;
}

int DumpInstalledImage(const FlashOptions &options, const std::string &outputPath) {
  // The simulated board's flash, read without a driver: another backend's board is read by
  // backup, and there is no driver call to record.
  if (!options.driver.Is(DriverKind::Sim))
    throw UsageError(
        "dump-image writes the simulated board's image; it does not go with "
        "--driver " +
        options.driver.driver + " (backup reads that board's firmware)");
  if (!options.driver.record.empty())
    throw UsageError("--record: dump-image makes no driver call to record");
  RequireWritableFile(outputPath, "the image");
  const auto lock = SetUpBoard(options);
  const auto &image = SimulatedFlashContents();
  WriteFile(outputPath, image, "the image");
  Wrote(options.json, "dump-image", outputPath, image.size(),
        "Wrote the installed flash image to " + outputPath + ".");
  return kExitSuccess;
}

}  // namespace tools

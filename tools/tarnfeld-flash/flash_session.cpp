#include "tools/tarnfeld-flash/flash_session.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "tools/shared/atomic_file.h"
#include "tools/shared/board_profile_option.h"
#include "tools/shared/distinct_files.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_history.h"

namespace tools {
namespace {

void SaveBoard(const FlashOptions &options) {
  if (!options.flashImage.empty()) WriteAfterLibrary([&] { SaveSimulatedFlash(options.flashImage); });
}

// A board profile's power cut: the flash keeps what was written (saved to the flash image, the
// simulated board's flash chip), and the process ends at once, as the machine would: no output,
// its history entry left pending, nothing cleaned up.
void EndAtPowerLoss(const FlashOptions &options) {
  OnSimulatedPowerLoss([options] {
    SaveBoard(options);
    ::kill(::getpid(), SIGKILL);
  });
}

}  // namespace

std::optional<FileLock> SetUpBoard(const FlashOptions &options) {
  RequireDriverFor(options.driver, !options.flashImage.empty() ? "--flash-image"
                                   : options.noSecureFlashing  ? "--no-secure-flashing"
                                                               : nullptr);
  if (options.yes && (!options.driver.Is(DriverKind::Linux) || !options.driver.allowWrites))
    throw UsageError(std::string("--yes is for the linux driver with --allow-writes; ") +
                     (options.driver.Is(DriverKind::Linux)
                          ? "a dry run writes nothing to confirm"
                          : "it does not go with --driver " + options.driver.driver));
  // Written back at the end of the run: a place that cannot take it is refused now.
  std::optional<FileLock> lock;
  if (!options.flashImage.empty()) {
    RequireWritableFile(options.flashImage, "the flash image");
    lock.emplace(options.flashImage, "the flash image", !options.noWait);
  }
  SetUpSimulatedBoard(options.board, options.driver, options.noSecureFlashing);
  if (!options.flashImage.empty()) LoadSimulatedFlash(options.flashImage);
  EndAtPowerLoss(options);
  return lock;
}

int WithLibrary(const FlashOptions &options, const char *command,
                const std::function<int(FlashLibrary &, DriverSession &, nlohmann::json &)> &body) {
  const auto lock = SetUpBoard(options);
  DriverSession driver(options.driver);
  if (driver.RealWrites() && options.asksBeforeWriting && !ConfirmRealFlashWrite(options.yes))
    throw UsageError(std::string(command) + " not confirmed; nothing was written");
  FlashLibrary library(options.library.empty() ? DefaultFlashLibraryPath() : options.library);
  *library.callerId = options.callerId;
  nlohmann::json document = {{"command", command},
                             {"library", library.Identity()},
                             {"callerId", Hex32(options.callerId)},
                             {"flags", Hex32(options.flags)}};
  if (!options.json)
    std::printf("%s, on %s\n", library.Identity().c_str(),
                DriverInUse(options.driver.driver, options.driver.allowWrites).c_str());
  int status = driver.Finish(body(library, driver, document));
  if (driver.Simulated()) SaveBoard(options);
  if (options.json) PrintJson(document);
  return status;
}

SimulatedUpdate SimulatedExtras(const FlashOptions &options) {
  return SimulatedUpdate(options.driver, options.callerId, options.flags);
}

int Finish(const FlashOptions &options, const char *call, const CallReport &report) {
  if (report.result == 0) return kExitSuccess;
  if (!options.json) PrintFailure(call, report);
  return kExitRefused;
}

std::string HistoryPath(const FlashOptions &options) {
  return !options.history.empty() ? options.history
                                  : DefaultHistoryPath(options.driver, options.flashImage);
}

void RequireDistinctFlashFiles(const FlashOptions &options, const FlashFiles &files) {
  const std::string replay = options.driver.ReplayFile();
  RequireDistinctFiles({{"--board", options.board},
                        {"--driver replay:", replay},
                        {"CAPSULE", files.capsule},
                        {"IMAGE", files.image},
                        {"--flash-image", options.flashImage}},
                       {{"--flash-image", options.flashImage},
                        {files.outputRole, files.output},
                        {"--record", options.driver.record}});
}

}  // namespace tools

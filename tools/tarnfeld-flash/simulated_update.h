// What only the simulated board tells of a check or an update, beside what the library and
// the firmware report: the modelled real-board cost of the call and of each block, the POST
// codes a block the firmware failed leaves, and the capsule's bytes the update's flags leave
// unwritten. On another backend each comes back empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/cost_model.h"
#include "tools/shared/driver_session.h"
#include "tools/shared/flash_library.h"
#include "tools/tarnfeld-flash/flash_unwritten.h"

namespace sim {
class PostCodePort;
}

namespace tools {

class WriteTracker;

// The simulated board's flash chip kept in a file between runs (--flash-image), with the CMOS
// bytes beside it (FLASH-IMAGE.cmos), so that the update marker the firmware leaves at index
// 0x6E survives as on the real board. Each file whole or not at all.
void SaveSimulatedFlash(const std::string &flashImage);
// Installs what SaveSimulatedFlash kept; a file that does not exist leaves the default.
void LoadSimulatedFlash(const std::string &flashImage);
// Whether the firmware's update marker (CMOS 0x6E = 0x5A) is set: an update was cut off.
bool SimulatedUpdateMarkerSet();

// The default board with the board profile (any backend's run reads it) and, for the
// simulated board, its firmware without secure flashing where asked.
void SetUpSimulatedBoard(const std::string &boardProfile, const DriverOptions &driver,
                         bool noSecureFlashing);
// Runs `atPowerLoss` where the board profile cuts the power in the write phase; else nothing.
void OnSimulatedPowerLoss(std::function<void()> atPowerLoss);
// The simulated flash chip's 16 MiB, as it holds them now.
const uint8_t *SimulatedFlash();
std::vector<uint8_t> SimulatedFlashContents();

// What an update of this capsule would take on the real board, whole areas and changed blocks
// only: each run on the simulated board, a check and an update, after which the flash is put
// back as it was, so the check still writes nothing. `flags` are the run's.
struct ModelledUpdates {
  double wholeAreas, changedBlocksOnly;
};
ModelledUpdates ModelUpdates(FlashLibrary &library, const std::vector<uint8_t> &capsule,
                             uint32_t flags, uint64_t hook);

class SimulatedUpdate {
 public:
  // callerId 0 makes the library drop the flags word, so its unwritten bytes are those of 0.
  SimulatedUpdate(const DriverOptions &driver, uint32_t callerId, uint32_t flags);

  // The cost model sees a call only on the simulated board; a recorded run leaves it out too,
  // since its replay, which the model cannot see, must print the same.
  bool Modelled() const { return modelled_; }
  // The modelled seconds of one block: an erase and a write SMI, the port writes around them,
  // a 4 KiB sector erased and sixteen pages programmed.
  double BlockSeconds() const;
  // Bytes of the capsule the update would not write, read from the simulated flash without
  // the library; ask before the check, which carries installed data into the capsule.
  std::optional<UnwrittenChanges> Unwritten(const std::vector<uint8_t> &capsule) const;

  // Starts measuring one call and watching its POST codes; CallSeconds is its modelled time
  // so far, none where unmodelled.
  void StartCall();
  std::optional<double> CallSeconds() const;

  // A block the firmware fails to erase or write shows only as a POST code after the
  // command, which the simulated board's POST-code port keeps: hands the codes written since
  // the last call to `writes`, where they belong to the step announced last.
  void TakePostCodes(WriteTracker &writes);

 private:
  bool simulated_;
  bool modelled_;
  uint32_t flags_;
  std::optional<sim::CostMeter> meter_;
  const sim::PostCodePort *post_ = nullptr;
  size_t postCodesSeen_ = 0;
};

}  // namespace tools

// check and update: the library's dry run of a capsule, and the update with its history entry.
#include "tools/tarnfeld-flash/flash_commands.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/shared/signal_hold.h"
#include "tools/shared/utc_time.h"
#include "tools/tarnfeld-flash/flash_capsule.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_history.h"
#include "tools/tarnfeld-flash/flash_lockout.h"
#include "tools/tarnfeld-flash/flash_progress.h"
#include "tools/tarnfeld-flash/flash_readout.h"
#include "tools/tarnfeld-flash/flash_report.h"
#include "tools/tarnfeld-flash/flash_session.h"
#include "tools/tarnfeld-flash/flash_text.h"
#include "tools/tarnfeld-flash/flash_unwritten.h"
#include "tools/tarnfeld-flash/flash_verification.h"
#include "tools/tarnfeld-flash/sha256.h"
#include "tools/tarnfeld-flash/simulated_update.h"

namespace tools {
namespace {

// Whether the capsule's own identity block names this library's board.
bool CapsuleIdentityIsThisBoards(FlashLibrary &library, const std::vector<uint8_t> &capsule) {
  const uint8_t *image = CapsuleImage(capsule);
  const std::optional<BootBlock> own = image ? FindBootBlock(image) : std::nullopt;
  return own && own->model == FlashLibrary::Text(library.model, 20) &&
         own->customer == FlashLibrary::Text(library.customer, 8);
}

// The check, with the flags the update that follows must pass. An update cut or failed while
// the identity block was erased (or while moving it) leaves a flash the library refuses
// (0x80000010); when the capsule's own block is this board's, the check is made again with
// UPDATE_FLAG_REPAIR_IDENTITY, which has the library test that block, so rerunning the update
// finishes it.
CallReport RunCheck(const FlashOptions &options, FlashLibrary &library,
                    std::vector<uint8_t> &capsule, SimulatedUpdate &simulated, uint32_t &flags) {
  CallReport report;
  flags = options.flags;
  simulated.StartCall();
  report.result = library.check(capsule.data(), kProgressHook, flags);
  if (report.result == TELM_RESULT_NO_BOOT_BLOCK && (flags & UPDATE_FLAG_REPAIR_IDENTITY) == 0 &&
      CapsuleIdentityIsThisBoards(library, capsule)) {
    flags |= UPDATE_FLAG_REPAIR_IDENTITY;
    simulated.StartCall();
    report.result = library.check(capsule.data(), kProgressHook, flags);
    report.note = RepairedIdentityNote();
  }
  report.modelledSeconds = simulated.CallSeconds();
  report.message = library.Message();
  report.blocksAtMost = *library.blockCount;
  if (report.result == TELM_RESULT_CALLER_REFUSED) report.note = CallerIdRefusal(options.callerId);
  // The firmware verifies only an image for this board and says no more; the capsule's own
  // identity block tells which board it is for.
  if (report.result == TELM_RESULT_SECURITY_FAILED && CapsuleImage(capsule))
    if (const std::optional<LockOut> other = LaterUpdatesRefused(CapsuleImage(capsule));
        other && other->result != TELM_RESULT_IMAGE_OUTDATED)
      report.note = other->reason + " (" + FlashLibrary::Text(library.model, 20) + ", customer " +
                    FlashLibrary::Text(library.customer, 8) + ")";
  return report;
}

void ShowUnwritten(const FlashOptions &options, const std::optional<UnwrittenChanges> &unwritten,
                   nlohmann::json &document) {
  if (!unwritten) return;
  document["unwrittenChanges"] = UnwrittenJson(*unwritten);
  if (!options.json) PrintUnwritten(*unwritten);
}

// The pending entries whose update ended all the same (a kill after the flash was saved and
// before the entry was completed), moved out of `pending`: on the simulated board the firmware
// has cleared its update marker, and the flash holds what the entry's capsule, the same file by
// its SHA-256, leaves there with its flags. The flash alone does not tell: a cut late in an
// update of whole areas leaves them equal, its marker still set.
std::vector<nlohmann::json> EndedUnrecorded(const FlashOptions &options, FlashLibrary &library,
                                            DriverSession &driver,
                                            std::vector<nlohmann::json> &pending) {
  std::vector<nlohmann::json> ended;
  if (!driver.Simulated() || pending.empty() || SimulatedUpdateMarkerSet()) return ended;
  for (auto it = pending.begin(); it != pending.end();) {
    FlashOptions asThen = options;
    std::optional<FirmwareFile> file;
    try {
      asThen.flags = static_cast<uint32_t>(std::stoul(it->value("flags", ""), nullptr, 16));
      std::vector<uint8_t> capsule = ReadCapsule(it->value("capsule", ""));
      const uint8_t *image = CapsuleImage(capsule);
      if (image && Sha256Hex(capsule.data(), capsule.size()) == it->value("capsuleSha256", ""))
        file = FirmwareFile{capsule, static_cast<uint32_t>(image - capsule.data()), true};
    } catch (const std::exception &) {
    }
    if (file && CompareWithInstalled(asThen, library, *file, it->value("capsule", "")).equal) {
      ended.push_back(*it);
      it = pending.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

// An earlier update of this flash that never ended, as its history entry (still pending) and
// the firmware's marker show it: said before anything else is done. One that ended without
// its end recorded (`ended`) is said apart.
void ReportInterrupted(const FlashOptions &options, const std::vector<nlohmann::json> &pending,
                       bool markerSet, nlohmann::json &document,
                       const std::vector<nlohmann::json> &ended = {}) {
  if (!pending.empty()) document["interruptedUpdates"] = pending;
  if (!ended.empty()) document["endedUnrecordedUpdates"] = ended;
  if (markerSet) document["updateMarkerSet"] = true;
  if (options.json) return;
  std::fflush(stdout);
  for (const nlohmann::json &entry : ended)
    std::fprintf(stderr,
                 "warning: an earlier update of this flash ended, but its end was not recorded: "
                 "the flash holds what %s leaves there (started %s, flags %s); recorded as "
                 "ended\n",
                 entry.value("capsule", "-").c_str(), entry.value("time", "-").c_str(),
                 entry.value("flags", "-").c_str());
  for (const nlohmann::json &entry : pending)
    std::fprintf(stderr,
                 "warning: an earlier update of this flash was interrupted: started %s, capsule "
                 "%s, flags %s; %s blocks written when it was last recorded\n",
                 entry.value("time", "-").c_str(), entry.value("capsule", "-").c_str(),
                 entry.value("flags", "-").c_str(),
                 entry.contains("blocksWritten") ? entry["blocksWritten"].dump().c_str() : "-");
  if (markerSet && pending.empty())
    std::fprintf(stderr, "warning: the firmware's update marker (CMOS 0x6E = 0x5A) is set: an "
                         "earlier update of this flash was interrupted\n");
}

nlohmann::json RangesJson(const WriteTracker &writes) {
  nlohmann::json ranges = nlohmann::json::array();
  for (const auto &[offset, length] : writes.Ranges())
    ranges.push_back({{"offset", Hex32(offset)}, {"length", HexShort(length)}});
  return ranges;
}

nlohmann::json FailedBlocksJson(const WriteTracker &writes) {
  nlohmann::json failed = nlohmann::json::array();
  for (const FailedBlock &f : writes.Failures())
    failed.push_back({{"offset", Hex32(f.offset)}, {"step", f.step}});
  return failed;
}

std::string AbsolutePath(const std::string &path) {
  return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
}

constexpr const char *kUnverifiedNote =
    "Not verified: the firmware refuses to read the flash back (give --verify to make that a "
    "failure).";

// One update run from its capsule file to its history entry: a check, the update with the
// same capsule and flags, what it wrote and what to do when it failed, the verification asked
// for, and the entry that is pending on the disk from before the first block to the end.
class UpdateRun {
 public:
  UpdateRun(const FlashOptions &options, const std::string &capsulePath);
  int Run();

 private:
  int Body(FlashLibrary &library, DriverSession &driver, nlohmann::json &document);
  void StartEntry(FlashLibrary &library, DriverSession &driver, nlohmann::json &document);
  void Record(const char *stage, const CallReport &report);
  void RefuseDowngrade() const;
  CallReport Write(FlashLibrary &library, DriverSession &driver, uint32_t blocksAtMost);
  int Conclude(FlashLibrary &library, const CallReport &update, nlohmann::json &document);
  void StoreEntry();

  const FlashOptions &options_;
  const std::string capsulePath_;
  std::vector<uint8_t> capsule_;
  const std::vector<uint8_t> original_;  // the check carries installed data into capsule_
  const std::string historyPath_;
  std::vector<nlohmann::json> interrupted_;
  std::vector<nlohmann::json> ended_;  // pending, but ended: see EndedUnrecorded
  std::string capsuleHash_;
  std::optional<FirmwareFile> verifyFile_;
  std::optional<nlohmann::json> entry_;
  std::optional<UpdateEntry> pending_;
  std::chrono::steady_clock::time_point started_;
  std::optional<SimulatedUpdate> simulated_;
  double modelled_ = 0;
  uint32_t flags_ = 0;  // the check's: what the update passes too
  WriteTracker writes_;
};

UpdateRun::UpdateRun(const FlashOptions &options, const std::string &capsulePath)
    : options_(options),
      capsulePath_(capsulePath),
      capsule_(ReadCapsule(capsulePath)),
      original_(capsule_),
      historyPath_(HistoryPath(options)) {
  // A firmware after which the library would refuse every update is not installed unasked.
  const uint8_t *image = CapsuleImage(capsule_);
  if (image && (options.flags & UPDATE_FLAG_NO_BOARD_CHECK) == 0)
    if (const std::optional<LockOut> lockOut = LaterUpdatesRefused(image))
      throw UsageError(LockOutRefusal(*lockOut));
  // A history that is not ours is refused before anything reaches the board.
  if (!historyPath_.empty()) interrupted_ = PendingUpdates(ReadHistory(historyPath_));
  capsuleHash_ = Sha256Hex(capsule_.data(), capsule_.size());
  if (options.verifyAfter && image)
    verifyFile_ = FirmwareFile{capsule_, static_cast<uint32_t>(image - capsule_.data()), true};
}

int UpdateRun::Run() {
  const int status = WithLibrary(options_, "update", [&](auto &library, auto &driver, auto &document) {
    return Body(library, driver, document);
  });
  StoreEntry();
  return status;
}

int UpdateRun::Body(FlashLibrary &library, DriverSession &driver, nlohmann::json &document) {
  started_ = std::chrono::steady_clock::now();
  simulated_.emplace(SimulatedExtras(options_));
  StartEntry(library, driver, document);
  RefuseDowngrade();
  // The update writes its plan's areas only, and succeeds all the same when the capsule
  // changes bytes elsewhere.
  const std::optional<UnwrittenChanges> unwritten = simulated_->Unwritten(capsule_);
  CallReport check = RunCheck(options_, library, capsule_, *simulated_, flags_);
  document["check"] = CallJson(check);
  Record("check", check);
  // A replay that has left the recording goes no further: what follows would not be the
  // recorded run's.
  if (driver.ReportDivergence(check.result != 0)) return kExitRefused;
  if (check.result != 0) return Finish(options_, "check", check);
  if (!options_.json) PrintCheck(check);
  ShowUnwritten(options_, unwritten, document);
  CallReport update = Write(library, driver, *check.blocksAtMost);
  document["update"] = CallJson(update);
  Record("update", update);
  (*entry_)["blocksWritten"] = writes_.Blocks();
  (*entry_)["writtenRanges"] = RangesJson(writes_);
  if (!writes_.Failures().empty()) (*entry_)["failedBlocks"] = FailedBlocksJson(writes_);
  if (driver.ReportDivergence(true)) return kExitRefused;
  return Conclude(library, update, document);
}

void UpdateRun::StartEntry(FlashLibrary &library, DriverSession &driver, nlohmann::json &document) {
  std::optional<BootBlock> installedBlock;
  if (driver.Simulated()) installedBlock = FindBootBlock(SimulatedFlash());
  const uint8_t *image = CapsuleImage(capsule_);
  const std::optional<BootBlock> newBlock = image ? FindBootBlock(image) : std::nullopt;
  auto version = [](const std::optional<BootBlock> &b) {
    return b ? nlohmann::json(b->versionByte) : nlohmann::json(nullptr);
  };
  ended_ = EndedUnrecorded(options_, library, driver, interrupted_);
  ReportInterrupted(options_, interrupted_, driver.Simulated() && SimulatedUpdateMarkerSet(),
                    document, ended_);
  entry_ = nlohmann::json{{"time", UtcNow()},
                          {"board", FlashLibrary::Text(library.model, 20)},
                          {"customer", FlashLibrary::Text(library.customer, 8)},
                          {"library", library.Identity()},
                          {"driver", options_.driver.driver},
                          {"capsule", AbsolutePath(capsulePath_)},
                          {"capsuleSha256", capsuleHash_},
                          {"installedVersion", version(installedBlock)},
                          {"newVersion", version(newBlock)},
                          {"flags", Hex32(options_.flags)},
                          {"callerId", Hex32(options_.callerId)},
                          {"blocksWritten", 0}};
  if (!options_.flashImage.empty()) (*entry_)["flashImage"] = AbsolutePath(options_.flashImage);
  // Rerun after a cut: the interrupted update's versions are the ones this one finishes.
  for (const nlohmann::json &earlier : interrupted_)
    if (earlier.value("capsuleSha256", "") == capsuleHash_) {
      (*entry_)["finishes"] = earlier.value("id", "");
      (*entry_)["installedVersion"] = earlier.value("installedVersion", nlohmann::json(nullptr));
    }
  if (!historyPath_.empty()) document["history"] = historyPath_;
}

// As fwupd does: an older firmware than the installed one only when asked for. The library
// itself compares no versions; where the installed version cannot be read, nothing is refused.
void UpdateRun::RefuseDowngrade() const {
  const nlohmann::json &installed = (*entry_)["installedVersion"], &offered = (*entry_)["newVersion"];
  if (options_.allowOlder || !installed.is_number() || !offered.is_number()) return;
  if (offered.get<int>() >= installed.get<int>()) return;
  throw UsageError("update refused: the capsule's firmware (version byte " + offered.dump() +
                   ") is older than the installed firmware (version byte " + installed.dump() +
                   "); --allow-older installs it");
}

void UpdateRun::Record(const char *stage, const CallReport &report) {
  (*entry_)["stage"] = stage;
  (*entry_)["result"] = Hex32(report.result);
  (*entry_)["resultName"] = FlashResultName(report.result);
  (*entry_)["message"] = report.message;
  (*entry_)["realSeconds"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (report.modelledSeconds) modelled_ += *report.modelledSeconds;
  if (simulated_->Modelled()) (*entry_)["modelledSeconds"] = modelled_;
}

CallReport UpdateRun::Write(FlashLibrary &library, DriverSession &driver, uint32_t blocksAtMost) {
  std::optional<ProgressBar> progress;
  if (!options_.json) progress.emplace(stderr, blocksAtMost, isatty(fileno(stderr)) != 0);
  // The blocks left at most, each at its modelled cost.
  const double blockSeconds = simulated_->BlockSeconds();
  simulated_->StartCall();
  driver.ObserveSteps([&](const std::vector<uint8_t> &record) {
    simulated_->TakePostCodes(writes_);
    const uint32_t before = writes_.Blocks();
    writes_.Add(record);
    if (progress) progress->Show(*library.blockCount, *library.blockCount * blockSeconds);
    if (pending_ && writes_.Blocks() != before && writes_.Blocks() % 256 == 0)
      pending_->Progress({{"blocksWritten", writes_.Blocks()}, {"writtenRanges", RangesJson(writes_)}});
  });
  // Every attempt is in the history, the one the machine does not survive too: its entry is
  // on the disk before the first block, and kept up with every 256 blocks.
  if (!historyPath_.empty()) {
    nlohmann::json begun = *entry_;
    for (const char *key : {"result", "resultName", "message"}) begun.erase(key);
    begun["stage"] = "update";
    pending_.emplace(historyPath_, begun);
    std::vector<std::string> endedIds;
    for (const nlohmann::json &e : ended_) endedIds.push_back(e.value("id", ""));
    pending_->Begin(endedIds);
  }
  CallReport update;
  // From here to the end of the run (the image saved, the report printed) a signal to stop
  // waits: a flash left half written may not start the board again.
  HoldStopSignals("the flash is being written");
  update.result = library.update(capsule_.data(), kProgressHook, flags_);
  update.modelledSeconds = simulated_->CallSeconds();
  simulated_->TakePostCodes(writes_);
  driver.ObserveSteps(nullptr);
  if (progress) progress->Finish(*library.blockCount);
  update.message = library.Message();
  update.blocksLeft = *library.blockCount;
  if (LibraryWrites(options_.callerId, options_.flags))
    update.writes = &writes_;
  else if (update.result == 0)
    update.note = NothingWrittenNote(options_.callerId);
  return update;
}

// What came of it: the report, a failed write's advice (asking the library first whether the
// rerun it names would be taken) and the verification asked for.
int UpdateRun::Conclude(FlashLibrary &library, const CallReport &update, nlohmann::json &document) {
  if (update.result == 0 && !options_.json) PrintUpdate(update);
  int status = Finish(options_, "update", update);
  if (!options_.json) PrintFailedBlocks(writes_, update.result == 0);
  const bool inconsistent =
      !writes_.Failures().empty() || update.result == TELM_RESULT_FLASH_WRITE_FAILED;
  if (inconsistent) {
    std::vector<uint8_t> again = original_;
    uint32_t rerunFlags;
    SimulatedUpdate unmeasured = SimulatedExtras(options_);
    const CallReport rerun = RunCheck(options_, library, again, unmeasured, rerunFlags);
    document["advice"] = InconsistentFlashAdvice(rerun);
    if (!options_.json) PrintInconsistentFlash(writes_, rerun);
    // A block left unwritten is a failed update, whatever the library answered.
    status = kExitRefused;
  }
  (*entry_)["outcome"] = update.result == 0 && !inconsistent ? "success" : "failed";
  // Unasked, an update the library left to the calling tool has written nothing to verify,
  // and a recorded run or its replay verifies nothing: the replay could not read what the
  // recorded run compared (the simulated chip).
  const bool wrote = LibraryWrites(options_.callerId, options_.flags);
  const bool replayable = options_.driver.record.empty() && !options_.driver.Is(DriverKind::Replay);
  if (status == kExitSuccess && verifyFile_ && (options_.verifyAsked || (wrote && replayable))) {
    const Verification v = CompareWithInstalled(options_, library, *verifyFile_, capsulePath_);
    document["verify"] = VerificationJson(v);
    // Unasked, a flash the firmware will not read back is left unverified, and said so.
    if (!v.readable && !options_.verifyAsked) {
      document["verify"]["note"] = kUnverifiedNote;
      if (!options_.json) std::printf("%s\n", kUnverifiedNote);
      return status;
    }
    if (!options_.json) PrintVerification(v, options_.flags, true);
    (*entry_)["verified"] = v.equal;
    if (!v.equal) status = kExitRefused;
  }
  return status;
}

void UpdateRun::StoreEntry() {
  if (!entry_ || historyPath_.empty()) return;
  try {
    if (!entry_->contains("outcome")) (*entry_)["outcome"] = "refused";
    if (pending_ && pending_->Begun())
      pending_->Finish(*entry_);
    else
      AppendHistory(historyPath_, *entry_);
  } catch (const FileError &e) {
    // The update has happened: its outcome stands, and the lost entry is said.
    std::fflush(stdout);
    std::fprintf(stderr, "warning: no history entry for this update: %s\n", e.what());
  }
}

}  // namespace

int CheckCapsule(const FlashOptions &options, const std::string &capsulePath) {
  std::vector<uint8_t> capsule = ReadCapsule(capsulePath);
  const std::vector<uint8_t> original = capsule;  // the check carries installed data into it
  // The flash's own history, read as far as it can be: a check writes none.
  std::vector<nlohmann::json> interrupted;
  if (const std::string path = DefaultHistoryPath(options.driver, options.flashImage); !path.empty()) {
    std::string bad;
    interrupted = PendingUpdates(ReadHistoryUpToBadLine(path, &bad));
  }
  return WithLibrary(options, "check", [&](auto &library, auto &driver, auto &document) {
    const std::vector<nlohmann::json> ended = EndedUnrecorded(options, library, driver, interrupted);
    ReportInterrupted(options, interrupted, driver.Simulated() && SimulatedUpdateMarkerSet(),
                      document, ended);
    SimulatedUpdate simulated = SimulatedExtras(options);
    const std::optional<UnwrittenChanges> unwritten = simulated.Unwritten(capsule);
    uint32_t flags;
    CallReport check = RunCheck(options, library, capsule, simulated, flags);
    document["check"] = CallJson(check);
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (check.result == 0 && simulated.Modelled()) {
      ModelledUpdates model = ModelUpdates(library, original, options.flags, kProgressHook);
      document["modelledUpdateSeconds"] = {{"wholeAreas", model.wholeAreas},
                                           {"changedBlocksOnly", model.changedBlocksOnly}};
      if (!options.json) {
        PrintCheck(check);
        PrintModelledUpdates(model.wholeAreas, model.changedBlocksOnly);
      }
    } else if (check.result == 0 && !options.json) {
      PrintCheck(check);
    }
    if (check.result == 0) ShowUnwritten(options, unwritten, document);
    return Finish(options, "check", check);
  });
}

int UpdateFirmware(const FlashOptions &options, const std::string &capsulePath) {
  return UpdateRun(options, capsulePath).Run();
}

}  // namespace tools

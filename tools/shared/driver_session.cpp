#include "tools/shared/driver_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "drivers/linux/linux_provider.h"
#include "drivers/record/recording.h"
#include "sim/board.h"
#include "sim/driver_override.h"
#include "json_fields/shown_text.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/command_line.h"
#include "tools/shared/exit_codes.h"

namespace tools {

namespace {
constexpr const char *kReplayPrefix = "replay:";
}

bool DriverOptions::Is(DriverKind kind) const {
  switch (kind) {
    case DriverKind::Sim:
      return driver == "sim";
    case DriverKind::Linux:
      return driver == "linux";
    case DriverKind::Replay:
      return driver.rfind(kReplayPrefix, 0) == 0;
  }
  return false;
}

std::string DriverOptions::ReplayFile() const {
  return Is(DriverKind::Replay) ? driver.substr(std::strlen(kReplayPrefix)) : "";
}

void AddDriverOptions(CLI::App &app, DriverOptions &options) {
  app.add_option("--driver", options.driver,
                 "Driver backend: sim (the simulated board), linux (this machine's hardware "
                 "through /dev/port, /dev/mem and /dev/cpu/0/msr; a dry run unless "
                 "--allow-writes) or replay:FILE (a recording)")
      ->capture_default_str();
  app.add_option("--record", options.record,
                 "Write every platform operation and its answer to FILE (JSON lines)")
      ->check(FileName());
  auto given = [&options](const char *name) {
    return [&options, name](const std::string &) { options.linuxOptionsGiven.push_back(name); };
  };
  app.add_option("--root", options.root,
                 "linux driver: take device and sysfs paths relative to this directory")
      ->capture_default_str()
      ->each(given("--root"));
  app.add_flag("--allow-writes", options.allowWrites,
               "linux driver: really write ports, MSRs, memory and raise SMIs")
      ->each(given("--allow-writes"));
  app.add_flag("--force-board", options.forceBoard,
               "linux driver: run on a board whose DMI identity is not this board's")
      ->each(given("--force-board"));
}

std::string DriverInUse(const std::string &driver, bool allowWrites) {
  if (driver == "linux")
    return std::string("this machine's board through the linux driver (") +
           (allowWrites ? "writes allowed)" : "a dry run: nothing is written)");
  if (driver.rfind(kReplayPrefix, 0) == 0)
    return "a replay of " + driver.substr(std::strlen(kReplayPrefix));
  return "the simulated board";
}

std::string DriverInUse(int argc, char **argv) {
  std::string driver = "sim";
  const std::string option = "--driver", prefixed = option + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--") break;
    if (argument == option && i + 1 < argc)
      driver = argv[++i];
    else if (argument.rfind(prefixed, 0) == 0)
      driver = argument.substr(prefixed.size());
  }
  return DriverInUse(driver, GivenBeforeParsing(argc, argv, "--allow-writes"));
}

void RequireDriverFor(const DriverOptions &options, const char *simOption) {
  if (!options.Is(DriverKind::Linux) && !options.linuxOptionsGiven.empty())
    throw UsageError(options.linuxOptionsGiven.front() +
                     " is for the linux driver; it does not go with --driver " + options.driver);
  if (simOption && !options.Is(DriverKind::Sim))
    throw UsageError(std::string(simOption) +
                     " describes the simulated board; it does not go with --driver " +
                     options.driver);
}

namespace {

// The flash tool's progress follows the step records, whichever backend gets them.
void HandStepOn(uint64_t hook, const uint8_t *record) {
  sim::StepCallbackRecord step{hook, std::vector<uint8_t>(record, record + 17)};
  if (sim::board().onStepCallback) sim::board().onStepCallback(step);
}

}  // namespace

DriverSession::DriverSession(const DriverOptions &options) : options_(options) {
  RequireDriverFor(options);
  const FerroxDriverTable *table = nullptr;
  std::string error;
  if (options.Is(DriverKind::Sim)) {
    kind_ = DriverKind::Sim;
  } else if (options.Is(DriverKind::Linux)) {
    kind_ = DriverKind::Linux;
    drivers::linux_provider::Options o;
    o.root = options.root;
    o.allowWrites = options.allowWrites;
    o.force = options.forceBoard;
    o.debugLog = options.trace ? "" : "/dev/null";
    o.onStep = &HandStepOn;
    // Said as it happens: the plug-in is still inside the call the user waits on.
    o.onNotice = [](const std::string &notice) {
      std::fflush(stdout);
      std::fprintf(stderr, "linux driver: %s\n", notice.c_str());
    };
    table = drivers::linux_provider::Open(o, &error);
    if (!table) throw FileError("linux driver: " + error);
  } else if (options.Is(DriverKind::Replay)) {
    kind_ = DriverKind::Replay;
    table = drivers::record::StartReplay(options.ReplayFile(), &error, &HandStepOn);
    if (!table) throw FileError(error);
  } else {
    throw UsageError("--driver: \"" + options.driver + "\" is not sim, linux or replay:FILE");
  }
  if (!options.record.empty()) {
    // Named for what it is before the backend starts, as a directory given to replay is.
    if (std::filesystem::is_directory(options.record)) {
      if (kind_ == DriverKind::Linux) drivers::linux_provider::Close();
      throw FileError(options.record + ": a directory, not a file for the recording");
    }
    const FerroxDriverTable *inner = table ? table : sim::NativeDriverTable();
    try {
      recordFile_ = std::make_unique<AtomicFile>(options.record, "the recording");
    } catch (const FileError &) {
      if (kind_ == DriverKind::Linux) drivers::linux_provider::Close();
      throw;
    }
    table = drivers::record::StartRecording(inner, recordFile_->TemporaryPath(), &error);
    if (!table) {
      recordFile_.reset();
      if (kind_ == DriverKind::Linux) drivers::linux_provider::Close();
      throw FileError(error);
    }
    recording_ = true;
  }
  sim::SetDriverOverride(table);
}

DriverSession::~DriverSession() {
  if (observing_) ObserveSteps(nullptr);
  sim::SetDriverOverride(nullptr);
  // A run cut short by an error still leaves what it recorded, whole.
  if (recording_) CloseRecording();
  if (kind_ == DriverKind::Linux) drivers::linux_provider::Close();
}

// Every backend's step records end on the simulated board's callback: its own, the Linux
// provider's and a replay's through HandStepOn.
void DriverSession::ObserveSteps(StepObserver observer) {
  observing_ = observer != nullptr;
  if (!observer) {
    sim::board().onStepCallback = nullptr;
    return;
  }
  sim::board().onStepCallback = [observer = std::move(observer)](
                                    const sim::StepCallbackRecord &step) { observer(step.record); };
}

bool DriverSession::CloseRecording() {
  recording_ = false;
  bool written = drivers::record::StopRecording();
  if (written) {
    try {
      recordFile_->Commit();
    } catch (const FileError &e) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", e.what());
      written = false;
    }
  }
  recordFile_.reset();
  return written;
}

int DriverSession::Finish(int status) {
  if (finished_) return status;
  finished_ = true;
  std::fflush(stdout);
  if (options_.DryRun())
    std::fputs(drivers::linux_provider::SuppressedWritesReport().c_str(), stderr);
  // The library has acted by now: a recording that cannot be kept fails the run (1).
  if (recording_ && !CloseRecording()) {
    std::fprintf(stderr, "cannot write the recording %s\n", json_fields::ShownText(options_.record).c_str());
    return kExitRefused;
  }
  if (ReportDivergence(true)) return status == kExitSuccess ? kExitRefused : status;
  return status;
}

bool DriverSession::ReportDivergence(bool runOver) {
  if (kind_ != DriverKind::Replay) return false;
  auto d = runOver ? drivers::record::FinishReplay() : drivers::record::ReplayDivergence();
  if (!d) return false;
  if (!divergenceShown_) {
    divergenceShown_ = true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", drivers::record::DescribeDivergence(*d).c_str());
  }
  return true;
}

size_t HeldBackWriteCount() { return drivers::linux_provider::SuppressedWriteCount(); }

bool ReplayDiverged() { return drivers::record::ReplayDivergence().has_value(); }

bool ConfirmRealFlashWrite(bool assumeYes) {
  if (assumeYes) return true;
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr,
                 "refusing to write the real board's flash without confirmation: run on a "
                 "terminal, or pass --yes\n");
    return false;
  }
  std::fprintf(stderr, "This writes the firmware of this machine's board. Type yes to go on: ");
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "yes";
}

}  // namespace tools

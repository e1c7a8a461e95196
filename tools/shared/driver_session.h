// Which driver backend a tool runs on (the simulated board, the Linux provider on the real
// board, or a replayed recording), an optional recording of it, and what the run leaves to
// report: the writes a dry run did not perform, or where a replay diverged.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The command-line parser's own header is for the sources that add the options.
namespace CLI {
class App;
}  // namespace CLI

namespace tools {

class AtomicFile;

// The backends a tool runs on: the simulated board, the Linux provider on this machine's
// hardware, a replayed recording.
enum class DriverKind { Sim, Linux, Replay };

struct DriverOptions {
  std::string driver = "sim";  // sim | linux | replay:FILE
  std::string record;          // write every platform operation with its answer here
  std::string root = "/";      // the Linux provider's device and sysfs root
  bool allowWrites = false;    // the Linux provider writes for real
  bool forceBoard = false;     // the Linux provider runs on a board with another identity
  bool trace = false;          // the libraries' debug trace on standard error
  // The options of the Linux provider given on the command line, which no other backend
  // takes.
  std::vector<std::string> linuxOptionsGiven;

  // Whether `driver` names this backend (a name that is none of them names no backend).
  bool Is(DriverKind kind) const;
  // The recording `driver` names for a replay, "" for the other backends.
  std::string ReplayFile() const;
  // The Linux provider without --allow-writes: it holds every write back.
  bool DryRun() const { return Is(DriverKind::Linux) && !allowWrites; }
};

void AddDriverOptions(CLI::App &app, DriverOptions &options);

// The board a run reaches through its backend, as a header line names it: "the simulated
// board", "this machine's board through the linux driver (a dry run: nothing is written)",
// "a replay of session.jsonl".
std::string DriverInUse(const std::string &driver, bool allowWrites);
// The same from a command line not parsed yet (its --driver and --allow-writes), for --help.
std::string DriverInUse(int argc, char **argv);

// Throws UsageError for an option the chosen backend would ignore: one of the Linux
// provider's with another driver, or one of the simulated board's (named by `simOption`
// when given) with a driver other than sim.
void RequireDriverFor(const DriverOptions &options, const char *simOption = nullptr);

// Installs the chosen backend for the lifetime of the object (the simulated board needs
// nothing). Throws FileError when the backend cannot start, saying what is missing.
class DriverSession {
 public:
  explicit DriverSession(const DriverOptions &options);
  ~DriverSession();
  DriverSession(const DriverSession &) = delete;
  DriverSession &operator=(const DriverSession &) = delete;

  DriverKind Kind() const { return kind_; }
  bool Simulated() const { return kind_ == DriverKind::Sim; }
  bool RealWrites() const { return kind_ == DriverKind::Linux && options_.allowWrites; }
  // Called with each step record the flash library hands its hook, whichever backend runs
  // the call, until the session ends or another observer (or none) is given.
  using StepObserver = std::function<void(const std::vector<uint8_t> &record)>;
  void ObserveSteps(StepObserver observer);
  // On standard error: the writes a dry run did not perform, or the replay's divergence
  // (which makes the run fail). Returns the exit status to use.
  int Finish(int status);
  // A replay that has left the recording: says where on standard error (once) and returns
  // true, so that the caller shows that in place of the library's answers, which are no
  // longer the recorded run's. `runOver`: no more operations are coming, so the recorded
  // ones the run never made count too.
  bool ReportDivergence(bool runOver);

 private:
  DriverOptions options_;
  DriverKind kind_ = DriverKind::Sim;
  bool observing_ = false;
  bool recording_ = false;
  // The recording takes its name when the session ends, whole.
  std::unique_ptr<AtomicFile> recordFile_;
  bool CloseRecording();
  bool finished_ = false;
  bool divergenceShown_ = false;
};

// Whether a replayed run has left its recording (never on the other backends). The library's
// answers after that are not the recorded run's, so item lines are not printed from them.
bool ReplayDiverged();

// The writes the Linux provider's dry run has held back so far in this run (none on the other
// backends, or when writes are allowed).
size_t HeldBackWriteCount();

// On a terminal, asks the user to type "yes" before the real flash is written; elsewhere
// only --yes lets it go on. True when it may go on.
bool ConfirmRealFlashWrite(bool assumeYes);

}  // namespace tools

// tarnfeld-flash: checks, writes and backs up the board's firmware through the flash library,
// on the simulated board.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "tools/flash_capsule.h"
#include "tools/flash_library.h"
#include "tools/flash_progress.h"

namespace {

// Any nonzero value: it turns the library's step notifications on.
constexpr uint64_t kProgressHook = 1;
constexpr uint8_t kStepErase = 0x22;
constexpr uint8_t kStepWrite = 0x23;

struct Options {
  std::string library;
  std::string callerId = "0x0100";
  std::string flags = "0";
  std::string flashImage;   // simulated board: flash contents kept in this file
  bool noSecureFlashing = false;
  std::string input, output;
};

uint32_t ParseNumber(const std::string &text, const char *what) {
  try {
    size_t used = 0;
    unsigned long long value = std::stoull(text, &used, 0);
    if (used != text.size() || value > 0xFFFFFFFFull) throw std::out_of_range(text);
    return static_cast<uint32_t>(value);
  } catch (const std::exception &) {
    throw CLI::ValidationError(what, "not a 32-bit number: " + text);
  }
}

void Fail(const tool::FlashLibrary &library, const char *call, uint32_t result) {
  std::fprintf(stderr, "%s failed: 0x%08X %s\n", call, result, library.Message().c_str());
}

// The written ranges, merged from the step records of the write commands. The
// library also notifies once per area with the record as the last step left it,
// so a write counts only right after the erase of its own block.
class WriteTracker {
 public:
  void Add(const std::vector<uint8_t> &record) {
    if (record.size() != 17) return;
    bool write = record[16] == kStepWrite && previous_.size() == 17 && previous_[16] == kStepErase &&
                 Word(previous_, 4) == Word(record, 4) && Word(previous_, 8) == Word(record, 8);
    previous_ = record;
    if (!write) return;
    uint32_t offset = Word(record, 4), length = Word(record, 8);
    ++blocks_;
    if (!ranges_.empty() && ranges_.back().first + ranges_.back().second == offset)
      ranges_.back().second += length;
    else
      ranges_.emplace_back(offset, length);
  }
  void Print() const {
    std::printf("Wrote %u blocks:\n", blocks_);
    for (const auto &[offset, length] : ranges_)
      std::printf("  0x%08X..0x%08X (0x%X bytes)\n", offset, offset + length - 1, length);
  }

 private:
  static uint32_t Word(const std::vector<uint8_t> &r, size_t at) {
    return static_cast<uint32_t>(r[at]) | (static_cast<uint32_t>(r[at + 1]) << 8) |
           (static_cast<uint32_t>(r[at + 2]) << 16) | (static_cast<uint32_t>(r[at + 3]) << 24);
  }
  std::vector<uint8_t> previous_;
  uint32_t blocks_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
};

// Reads a capsule; short files are padded, so that the library never reads past
// the buffer and judges the header itself.
std::vector<uint8_t> LoadCapsule(const std::string &path) {
  std::vector<uint8_t> capsule = tool::ReadFile(path);
  if (capsule.size() < tool::kCapsuleSize) capsule.resize(tool::kCapsuleSize, 0);
  return capsule;
}

int Check(tool::FlashLibrary &library, std::vector<uint8_t> &capsule, uint32_t flags) {
  uint32_t result = library.check(capsule.data(), kProgressHook, flags);
  if (result != 0) {
    Fail(library, "check", result);
    return 1;
  }
  std::printf("%s(%u blocks to write)\n", library.Message().c_str(), *library.blockCount);
  return 0;
}

int Update(tool::FlashLibrary &library, std::vector<uint8_t> &capsule, uint32_t flags) {
  if (Check(library, capsule, flags) != 0) return 1;
  uint32_t total = *library.blockCount;
  tool::ProgressBar progress(stderr, total);
  WriteTracker writes;
  sim::board().onStepCallback = [&](const sim::StepCallbackRecord &step) {
    writes.Add(step.record);
    progress.Show(*library.blockCount);
  };
  uint32_t result = library.update(capsule.data(), kProgressHook, flags);
  sim::board().onStepCallback = nullptr;
  progress.Finish(*library.blockCount);
  if (result != 0) {
    Fail(library, "update", result);
    return 1;
  }
  std::printf("%s\n", library.Message().c_str());
  writes.Print();
  return 0;
}

int Backup(tool::FlashLibrary &library, const std::string &path) {
  std::vector<uint8_t> buffer(tool::kFlashImageSize);
  uint32_t length = tool::kFlashImageSize;
  uint32_t result = library.read(buffer.data(), &length);
  if (result != 0) {
    Fail(library, "backup", result);
    return 1;
  }
  buffer.resize(length);
  tool::WriteFile(path, buffer);
  std::printf("%s Saved %u bytes to %s.\n", library.Message().c_str(), length, path.c_str());
  return 0;
}

void SetUpBoard(const Options &options) {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  if (options.noSecureFlashing) board.Get<sim::SecureLoadService>().config.capability[1] = 0;
  if (!options.flashImage.empty() && std::filesystem::exists(options.flashImage))
    board.Get<sim::SpiFlash>().Install(tool::ReadFile(options.flashImage));
}

void SaveBoard(const Options &options) {
  if (!options.flashImage.empty())
    tool::WriteFile(options.flashImage, sim::board().Get<sim::SpiFlash>().Contents());
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"Checks, writes and backs up the KESTA-Q710R-LX-M2 firmware through the flash "
               "library, on the simulated board."};
  app.require_subcommand(1);
  Options options;
  app.add_option("--library", options.library, "The flash library (default: ../lib/libtarnfeld.so "
                                               "beside this program's directory)");
  app.add_option("--caller-id", options.callerId, "Caller id written to TELM_caller_id")
      ->capture_default_str();
  app.add_option("--flags", options.flags, "Flags word for the check and update calls")
      ->capture_default_str();
  app.add_option("--flash-image", options.flashImage,
                 "Simulated board: start from the flash image in this file, if it exists, and "
                 "keep the flash's contents in it afterwards");
  app.add_flag("--no-secure-flashing", options.noSecureFlashing,
               "Simulated board: the firmware does not enforce secure flashing (allows backup)");

  auto *check = app.add_subcommand("check", "Validate a capsule and count the blocks to write");
  check->add_option("CAPSULE", options.input, "Capsule file")->required();
  auto *update = app.add_subcommand("update", "Check a capsule, then write it into the flash");
  update->add_option("CAPSULE", options.input, "Capsule file")->required();
  auto *backup = app.add_subcommand("backup", "Read the installed firmware into a file");
  backup->add_option("FILE", options.output, "Output file")->required();
  auto *make = app.add_subcommand("make-capsule", "Wrap a 16 MiB flash image in a capsule header");
  make->add_option("IMAGE", options.input, "16 MiB flash image")->required();
  make->add_option("OUT", options.output, "Capsule file to write")->required();
  auto *dump = app.add_subcommand("dump-image", "Write the simulated board's installed flash image");
  dump->add_option("OUT", options.output, "Image file to write")->required();

  CLI11_PARSE(app, argc, argv);

  try {
    if (make->parsed()) {
      tool::WriteFile(options.output, tool::MakeCapsule(tool::ReadFile(options.input)));
      std::printf("Wrote capsule %s.\n", options.output.c_str());
      return 0;
    }
    uint32_t callerId = ParseNumber(options.callerId, "--caller-id");
    uint32_t flags = ParseNumber(options.flags, "--flags");
    SetUpBoard(options);
    if (dump->parsed()) {
      tool::WriteFile(options.output, sim::board().Get<sim::SpiFlash>().Contents());
      std::printf("Wrote the installed flash image to %s.\n", options.output.c_str());
      return 0;
    }

    std::string path = options.library.empty() ? tool::DefaultLibraryPath() : options.library;
    tool::FlashLibrary library(path);
    if (!library.Loaded()) {
      std::fprintf(stderr, "cannot load the flash library: %s\n", library.Error().c_str());
      return 2;
    }
    std::printf("Flash library for %.20s (%.8s), version %.4s.%.4s of %.12s\n", library.model,
                library.customer, library.majorVersion, library.minorVersion, library.date);
    *library.callerId = callerId;

    int status = 0;
    if (check->parsed() || update->parsed()) {
      std::vector<uint8_t> capsule = LoadCapsule(options.input);
      status = check->parsed() ? Check(library, capsule, flags) : Update(library, capsule, flags);
    } else if (backup->parsed()) {
      status = Backup(library, options.output);
    }
    SaveBoard(options);
    return status;
  } catch (const CLI::Error &e) {
    return app.exit(e);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
}

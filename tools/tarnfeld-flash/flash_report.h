// How the flash tool shows what a call did: text for people, one JSON document for programs.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnfeld/flash_library.h"
#include "tools/tarnfeld-flash/flash_unwritten.h"

namespace tools {

// A block the firmware failed to erase or write.
struct FailedBlock {
  uint32_t offset, length;
  const char *step;  // "erase" or "write"
  uint8_t postCode;
};

// The flash ranges an update wrote, merged from the step records handed to the hook.
class WriteTracker {
 public:
  static constexpr uint8_t kEraseFailedCode = 0xCC;
  static constexpr uint8_t kWriteFailedCode = 0xDD;

  void Add(const std::vector<uint8_t> &record);
  // A POST code the library showed after the step it announced last: the erase or write
  // failure codes mark that step's block as failed (a failed write is not counted as
  // written); any other code is progress only.
  void AddPostCode(uint8_t code);
  uint32_t Blocks() const { return blocks_; }
  // (offset, length) in the order written; neighbours merged.
  const std::vector<std::pair<uint32_t, uint32_t>> &Ranges() const { return ranges_; }
  const std::vector<FailedBlock> &Failures() const { return failures_; }

 private:
  FlashStepRecord previous_{};
  bool previousCounted_ = false;  // the last step was a write counted in blocks_ and ranges_
  uint32_t blocks_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
  std::vector<FailedBlock> failures_;
};

// One call of the library and what came of it.
struct CallReport {
  uint32_t result = 0;
  std::string message;                    // TELM_message after the call
  std::optional<uint32_t> blocksAtMost;   // a check: the most an update would write
  std::optional<uint32_t> blocksLeft;     // an update: TELM_block_count after it
  const WriteTracker *writes = nullptr;   // an update: what it wrote
  std::optional<uint32_t> bytes;          // a backup: the length the library reported
  std::string note;                       // what the tool adds to the library's message
  std::optional<double> modelledSeconds;  // what the call would take on the real board
};

nlohmann::json CallJson(const CallReport &report);
// Text on standard output; a failure's result and message on standard error.
void PrintCheck(const CallReport &report);
// "Modelled update on the real board: whole areas: 30.7 s; changed blocks only: 0.17 s".
void PrintModelledUpdates(double wholeAreas, double changedBlocksOnly);
void PrintUpdate(const CallReport &report);
void PrintBackup(const CallReport &report, const std::string &path);
void PrintFailure(const char *call, const CallReport &report);
// On standard error: the blocks the firmware failed to erase or write, if any.
void PrintFailedBlocks(const WriteTracker &writes, bool reportedSuccess);

// An update that failed while writing: the flash holds new areas beside old ones and a block
// erased or half written. What to do now, in one text (for JSON), and on standard error with
// the areas that were written. `rerunCheck`: the library's check of the same capsule and flags
// on the flash as the update left it, which says whether running the update again can finish it.
std::string InconsistentFlashAdvice(const CallReport &rerunCheck);
void PrintInconsistentFlash(const WriteTracker &writes, const CallReport &rerunCheck);

// A capsule that changes bytes no update writes: the warning's text, its JSON (the text with
// the first offset and the count) and the warning on standard error.
std::string UnwrittenWarning(const UnwrittenChanges &changes);
nlohmann::json UnwrittenJson(const UnwrittenChanges &changes);
void PrintUnwritten(const UnwrittenChanges &changes);

}  // namespace tools

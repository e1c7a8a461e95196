// How the flash tool shows what a call did: text for people, one JSON document for programs.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnfeld/flash_library.h"

namespace tools {

// The flash ranges an update wrote, merged from the step records handed to the hook.
class WriteTracker {
 public:
  void Add(const std::vector<uint8_t> &record);
  uint32_t Blocks() const { return blocks_; }
  // (offset, length) in the order written; neighbours merged.
  const std::vector<std::pair<uint32_t, uint32_t>> &Ranges() const { return ranges_; }

 private:
  FlashStepRecord previous_{};
  uint32_t blocks_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> ranges_;
};

// One call of the library and what came of it.
struct CallReport {
  uint32_t result = 0;
  std::string message;                   // TELM_message after the call
  std::optional<uint32_t> blocksAtMost;  // a check: the most an update would write
  std::optional<uint32_t> blocksLeft;    // an update: TELM_block_count after it
  const WriteTracker *writes = nullptr;  // an update: what it wrote
  std::optional<uint32_t> bytes;         // a backup: the length the library reported
  std::string note;                      // what the tool adds to the library's message
};

nlohmann::json CallJson(const CallReport &report);
// Text on standard output; a failure's result and message on standard error.
void PrintCheck(const CallReport &report);
void PrintUpdate(const CallReport &report);
void PrintBackup(const CallReport &report, const std::string &path);
void PrintFailure(const char *call, const CallReport &report);

}  // namespace tools

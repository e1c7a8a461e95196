#include "tools/tarnfeld-flash/flash_report.h"

#include <cstdio>

#include "json_fields/shown_text.h"
#include "tools/shared/json_output.h"
#include "tools/shared/program_name.h"
#include "tools/tarnfeld-flash/flash_text.h"

namespace tools {
namespace {}  // namespace

// The library also notifies once per area with the record as the last step left
// it, so a write counts only right after the erase of its own block.
void WriteTracker::Add(const std::vector<uint8_t> &record) {
  if (record.size() != TELM_STEP_RECORD_SIZE) return;
  FlashStepRecord step = TELM_DecodeStepRecord(record.data());
  bool write = step.command == TELM_STEP_WRITE && previous_.command == TELM_STEP_ERASE &&
               previous_.offset == step.offset && previous_.length == step.length;
  previous_ = step;
  previousCounted_ = write;
  if (!write) return;
  uint32_t offset = step.offset, length = step.length;
  ++blocks_;
  if (!ranges_.empty() && ranges_.back().first + ranges_.back().second == offset)
    ranges_.back().second += length;
  else
    ranges_.emplace_back(offset, length);
}

void WriteTracker::AddPostCode(uint8_t code) {
  const bool erase = code == kEraseFailedCode && previous_.command == TELM_STEP_ERASE;
  const bool write = code == kWriteFailedCode && previous_.command == TELM_STEP_WRITE;
  if (!erase && !write) return;
  failures_.push_back({previous_.offset, previous_.length, erase ? "erase" : "write", code});
  if (!write || !previousCounted_) return;
  // The counted write was the tail of the last range.
  previousCounted_ = false;
  --blocks_;
  if (ranges_.back().second == previous_.length)
    ranges_.pop_back();
  else
    ranges_.back().second -= previous_.length;
}

nlohmann::json CallJson(const CallReport &report) {
  nlohmann::json j = {{"result", Hex32(report.result)},
                      {"resultName", FlashResultName(report.result)},
                      {"message", report.message}};
  if (const std::string reason = ResultReason(report.message, report.result); !reason.empty())
    j["reason"] = reason;
  if (report.blocksAtMost) j["blocksAtMost"] = *report.blocksAtMost;
  if (report.writes) {
    j["blocksWritten"] = report.writes->Blocks();
    nlohmann::json ranges = nlohmann::json::array();
    for (const auto &[offset, length] : report.writes->Ranges())
      ranges.push_back({{"offset", Hex32(offset)}, {"length", HexShort(length)}});
    j["writtenRanges"] = ranges;
    nlohmann::json failed = nlohmann::json::array();
    for (const FailedBlock &f : report.writes->Failures())
      failed.push_back({{"offset", Hex32(f.offset)},
                        {"length", HexShort(f.length)},
                        {"step", f.step},
                        {"postCode", HexShort(f.postCode)}});
    j["failedBlocks"] = failed;
  }
  if (report.blocksLeft) j["blocksLeft"] = *report.blocksLeft;
  if (report.bytes) j["bytes"] = *report.bytes;
  if (!report.note.empty()) j["note"] = report.note;
  if (report.modelledSeconds) j["modelledSeconds"] = *report.modelledSeconds;
  return j;
}

namespace {

// The library's text, and what it stands for where one text covers several outcomes.
std::string MessageWithReason(const CallReport &report) {
  std::string message = report.message;
  while (!message.empty() && message.back() == ' ') message.pop_back();
  const std::string reason = ResultReason(report.message, report.result);
  return reason.empty() ? message : message + " (" + reason + ")";
}

void PrintModelled(const CallReport &report) {
  if (report.modelledSeconds)
    std::printf("Modelled time on the real board: %.3f s\n", *report.modelledSeconds);
}

}  // namespace

void PrintCheck(const CallReport &report) {
  if (!report.note.empty()) std::printf("%s\n", report.note.c_str());
  std::printf("%s(at most %u blocks to write)\n", report.message.c_str(),
              report.blocksAtMost.value_or(0));
  PrintModelled(report);
}

namespace {

// Tenths of a second, hundredths below one.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, seconds >= 1 ? "%.1f s" : "%.2f s", seconds);
  return text;
}

}  // namespace

void PrintModelledUpdates(double wholeAreas, double changedBlocksOnly) {
  std::printf("Modelled update on the real board: whole areas: %s; changed blocks only: %s\n",
              Seconds(wholeAreas).c_str(), Seconds(changedBlocksOnly).c_str());
}

void PrintUpdate(const CallReport &report) {
  const std::string reason = ResultReason(report.message, report.result);
  std::printf("%s\n", reason.empty() ? report.message.c_str() : MessageWithReason(report).c_str());
  if (!report.note.empty()) std::printf("%s\n", report.note.c_str());
  PrintModelled(report);
  if (!report.writes) return;
  if (report.writes->Blocks() == 0) {
    std::printf("Wrote no blocks: the flash already holds what this update writes.\n");
    return;
  }
  std::printf("Wrote %u blocks:\n", report.writes->Blocks());
  for (const auto &[offset, length] : report.writes->Ranges())
    std::printf("  0x%08X..0x%08X (0x%X bytes)\n", offset, offset + length - 1, length);
}

void PrintFailedBlocks(const WriteTracker &writes, bool reportedSuccess) {
  const auto &failures = writes.Failures();
  if (failures.empty()) return;
  std::fflush(stdout);
  std::fprintf(stderr, "The firmware failed %zu flash step%s%s:\n", failures.size(),
               failures.size() == 1 ? "" : "s",
               reportedSuccess ? ", though the library reports success" : "");
  for (const FailedBlock &f : failures)
    std::fprintf(stderr, "  %s of 0x%08X..0x%08X (POST code 0x%02X)\n", f.step, f.offset,
                 f.offset + f.length - 1, f.postCode);
}

std::string InconsistentFlashAdvice(const CallReport &rerunCheck) {
  std::string advice =
      "The flash is now inconsistent: part of it holds the new firmware and a block was left "
      "erased or half written. Do not power off or reboot this machine, or it may not start "
      "again. ";
  if (rerunCheck.result == 0)
    return advice +
           "Run the same update again (the same capsule, caller id and flags): it rewrites what "
           "differs from the capsule. If the same block fails again, keep the machine running "
           "and restore the firmware from a backup with an external programmer.";
  // The library's own dry run says the rerun would not get as far as writing.
  std::string refusal = Hex32(rerunCheck.result);
  if (const std::string name = FlashResultName(rerunCheck.result); !name.empty())
    refusal += " " + name;
  if (const std::string message = MessageWithReason(rerunCheck); !message.empty())
    refusal += ": " + message;
  return advice + "Running the same update again would not finish it: the library's check of "
                  "the capsule on this flash now answers " +
         refusal +
         ". Keep the machine running and restore the firmware from a backup with an external "
         "programmer.";
}

void PrintInconsistentFlash(const WriteTracker &writes, const CallReport &rerunCheck) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", InconsistentFlashAdvice(rerunCheck).c_str());
  std::fprintf(stderr, "This update wrote %u block%s%s\n", writes.Blocks(),
               writes.Blocks() == 1 ? "" : "s", writes.Ranges().empty() ? "" : ":");
  for (const auto &[offset, length] : writes.Ranges())
    std::fprintf(stderr, "  0x%08X..0x%08X (0x%X bytes)\n", offset, offset + length - 1, length);
}

std::string UnwrittenWarning(const UnwrittenChanges &changes) {
  // The part that the flags word, not the plan, leaves unwritten is named with its flag.
  char skipped[128] = "";
  if (changes.skippedByFlags > 0)
    std::snprintf(skipped, sizeof skipped,
                  " %u of them are in areas that UPDATE_FLAG_PARTIAL leaves out;", changes.skippedByFlags);
  char text[400];
  std::snprintf(text, sizeof text,
                "the capsule differs from the installed firmware in %u byte%s outside the areas an "
                "update%s writes, the first at 0x%08X;%s an update does not write %s, so the "
                "flash keeps what is installed there",
                changes.bytes, changes.bytes == 1 ? "" : "s",
                changes.skippedByFlags > 0 ? " with these flags" : "", changes.firstOffset, skipped,
                changes.bytes == 1 ? "that byte" : "those bytes");
  return text;
}

nlohmann::json UnwrittenJson(const UnwrittenChanges &changes) {
  nlohmann::json j = {{"firstOffset", Hex32(changes.firstOffset)},
                      {"bytes", changes.bytes},
                      {"warning", UnwrittenWarning(changes)}};
  if (changes.skippedByFlags > 0) j["skippedByFlags"] = changes.skippedByFlags;
  return j;
}

void PrintUnwritten(const UnwrittenChanges &changes) {
  std::fflush(stdout);
  std::fprintf(stderr, "warning: %s\n", UnwrittenWarning(changes).c_str());
}

void PrintBackup(const CallReport &report, const std::string &path) {
  std::printf("%s Saved %u bytes to %s.\n", report.message.c_str(), report.bytes.value_or(0),
              json_fields::ShownText(path).c_str());
}

void PrintFailure(const char *call, const CallReport &report) {
  std::fflush(stdout);
  // The code, its name as the public header has it, then the library's text: each only
  // when there is one, so that the line never ends in a space.
  std::string line = std::string(call) + " failed: " + Hex32(report.result);
  const std::string name = FlashResultName(report.result);
  if (!name.empty()) line += " " + name;
  const std::string message = MessageWithReason(report);
  if (!message.empty()) line += (name.empty() ? " " : ": ") + message;
  std::fprintf(stderr, "%s: %s\n", ProgramName(), line.c_str());
  if (!report.note.empty()) std::fprintf(stderr, "%s\n", report.note.c_str());
}

}  // namespace tools

// The history of updates on a board: one JSON document per line, one line per update, appended
// whole or not at all under a lock, and read back by `tarnfeld-flash history`.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/shared/driver_session.h"

namespace tools {

// Where the history lives when --history is not given: beside the simulated board's flash
// image (FLASH-IMAGE.history.jsonl), or for the Linux driver in the state directory
// ($XDG_STATE_HOME, else ~/.local/state, then tarnfeld-flash/history.jsonl). Empty when there is
// none: a simulated board without a flash image, or a replay.
std::string DefaultHistoryPath(const DriverOptions &driver, const std::string &flashImage);

// Every entry of a history file; none when it does not exist. A line that is not a JSON object
// is a FileError naming the file and the line, saying to move the file aside.
std::vector<nlohmann::json> ReadHistory(const std::string &path);
// The entries up to the first line that is not one; `bad` gets that line's refusal (the text of
// ReadHistory's FileError), empty when every line is an entry.
std::vector<nlohmann::json> ReadHistoryUpToBadLine(const std::string &path, std::string *bad);

// Appends one entry: under the lock on PATH.lock (file_lock.h), the file is read again (and
// refused as ReadHistory refuses it), and the old lines with the new one are written through
// the atomic writer, so that a reader or a power cut sees the old history or the new one.
void AppendHistory(const std::string &path, const nlohmann::json &entry);

// An update's "outcome": "pending" from before its first block until it ends; then "success",
// "failed" (the library or the firmware failed it) or "refused" (before anything was written).
// An entry still pending when the next update of the history starts was cut off with the
// machine (a power cut, a kill) and is marked "interrupted" then; or "ended" where the next run
// finds every block it writes in the flash and the firmware's update marker clear (a kill after
// the flash was saved, or a cut after its last block that a check since has cleared the marker
// of): nothing tells those two apart, and either leaves the flash whole.
std::vector<nlohmann::json> PendingUpdates(const std::vector<nlohmann::json> &entries);

// One update's entry, written as AppendHistory writes (locked, whole, synced): Begin appends it
// as pending (and marks the entries still pending as interrupted) before the first block;
// Progress and Finish replace it, found by its "id".
class UpdateEntry {
 public:
  UpdateEntry(std::string path, nlohmann::json entry);
  // `ended`: the ids of pending entries whose update ended all the same.
  void Begin(const std::vector<std::string> &ended = {});
  void Progress(const nlohmann::json &fields);
  void Finish(const nlohmann::json &entry);
  bool Begun() const { return begun_; }

 private:
  std::string path_;
  nlohmann::json entry_;
  bool begun_ = false;
};

// The text `history` prints: a line per update.
std::string HistoryLine(const nlohmann::json &entry);

}  // namespace tools

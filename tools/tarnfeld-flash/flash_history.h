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

// Appends one entry: under the lock on PATH.lock (file_lock.h), the file is read again (and
// refused as ReadHistory refuses it), and the old lines with the new one are written through
// the atomic writer, so that a reader or a power cut sees the old history or the new one.
void AppendHistory(const std::string &path, const nlohmann::json &entry);

// The text `history` prints: a line per update.
std::string HistoryLine(const nlohmann::json &entry);

}  // namespace tools

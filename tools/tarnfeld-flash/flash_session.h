// The frame around every flash command that reaches the library: its files checked, the
// board set up and locked, the library loaded, one JSON document, the board saved after.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tools/shared/driver_session.h"
#include "tools/shared/file_lock.h"
#include "tools/shared/flash_library.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_report.h"
#include "tools/tarnfeld-flash/simulated_update.h"

namespace tools {

// Any nonzero value: it turns the library's step notifications on.
inline constexpr uint64_t kProgressHook = 1;

// The board as the options describe it (profile, secure flashing, the flash image and its
// power cut), the flash image locked from before it is read until after it is written back.
std::optional<FileLock> SetUpBoard(const FlashOptions &options);

// Runs `body` with the library loaded on the board set up: files are checked before the board
// or the library is touched, the library's identity line opens the text, the document
// ({"command", "library", "callerId", "flags"} and what `body` adds) is printed with --json, and
// the board is saved after the command whatever the library answered. `body`'s exit status.
int WithLibrary(const FlashOptions &options, const char *command,
                const std::function<int(FlashLibrary &, DriverSession &, nlohmann::json &)> &body);

// What only the simulated board tells of this run's calls.
SimulatedUpdate SimulatedExtras(const FlashOptions &options);

// 0 for a call that succeeded; else its failure on standard error (text) and 1.
int Finish(const FlashOptions &options, const char *call, const CallReport &report);

// The update history of this run: --history, else the driver's default.
std::string HistoryPath(const FlashOptions &options);

}  // namespace tools

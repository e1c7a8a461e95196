// What `info` finds, then its JSON and its text: the library's identity words, the secure
// flashing the firmware enforces, the installed identity block and, for a file, its block and
// whether the library would take it.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tools/tarnfeld-flash/flash_readout.h"
#include "tools/tarnfeld-flash/flash_report.h"

namespace tools {

struct InfoReport {
  // The library's identity block.
  std::string board, customer, version, date, flashSize;
  uint32_t bootBlockVersion = 0, hardwareCompatibleVersion = 0;
  // Its read-back: refused exactly where the firmware enforces secure flashing.
  uint32_t readBack = 0;
  std::string readBackMessage;
  bool installedKnown = false;  // read back, or the simulated board's chip
  std::optional<BootBlock> installed;
  // The file, when one was given.
  std::string file;
  std::optional<BootBlock> offered;
  std::string relation;  // its version byte against the installed one's
  CallReport check;      // the library's dry run of it
};

// "library" and "installed" into the document; with FileJson, its "file".
void IdentityJson(const InfoReport &info, nlohmann::json &document);
void FileJson(const InfoReport &info, nlohmann::json &document);
void PrintIdentity(const InfoReport &info);
void PrintFile(const InfoReport &info);

}  // namespace tools

// What verify, `areas FILE` and update --verify compare: the installed flash against what an
// update of a file leaves there, area by area; the comparison, then its JSON and its text.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/shared/flash_library.h"
#include "tools/tarnfeld-flash/flash_areas.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_readout.h"
#include "tools/tarnfeld-flash/flash_report.h"

namespace tools {

struct Verification {
  std::string file;       // as given
  std::string installedFrom;  // the library's read-back, or the simulated chip
  CallReport readBack;    // where neither could be had: the read-back's refusal
  bool readable = false;  // the installed flash was had
  bool carriedOver = false;  // the library's check carried the installed data into the file's
  CallReport check;       // the check that refused to, when it did
  std::vector<AreaComparison> areas;
  bool equal = false;     // every area an update writes holds what the file leaves there
};

// The installed flash (read back through the library; where the firmware refuses that, on the
// simulated board its chip) against the file's image as an update would write it: the library's
// check carries the installed "BSA_" block and record store into it, or, where it refuses, the
// file's own bytes.
Verification CompareWithInstalled(const FlashOptions &options, FlashLibrary &library,
                                  const FirmwareFile &file, const std::string &path);

nlohmann::json VerificationJson(const Verification &v);
// The areas on standard output, the read-back's refusal on standard error; `verdict`: the
// closing "Verified"/"Not verified" line too.
void PrintVerification(const Verification &v, uint32_t flags, bool verdict);

}  // namespace tools

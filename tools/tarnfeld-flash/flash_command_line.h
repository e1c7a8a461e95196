// What tarnfeld-flash's command line gives a subcommand: the tool's options and the
// subcommand's own arguments, in the one context every row of its command table runs with.
#pragma once
#include <string>
#include <vector>

#include "tools/tarnfeld-flash/flash_commands.h"

namespace tools {

struct FlashCommandLine {
  FlashOptions options;
  std::string callerId = "0x0100", flags = "0";  // as typed; read into options by the table
  std::string input;   // CAPSULE, FILE or IMAGE
  std::string output;  // FILE of backup, OUT of make-capsule and dump-image
  std::vector<std::string> areaFiles;
  std::string svg;
  bool changedBlocksOnly = false;
  bool allBlocks = false;  // update: every changed area whole, not only its changed blocks
  bool verify = false, noVerify = false;  // update: --verify, --no-verify as given
};

}  // namespace tools

// The two tools as the tests of this directory run them, and the shipped board profiles they
// pass to them: the programs' paths are compile definitions of the test program.
#pragma once
#include <string>

#include "tests/support/tool_run.h"

namespace support {

inline ToolRun Host(const std::string &arguments) { return RunTool(BRELLIS_HOST_TOOL, arguments); }

#ifdef TARNFELD_FLASH_TOOL
inline ToolRun Flash(const std::string &arguments) {
  return RunTool(TARNFELD_FLASH_TOOL, arguments);
}
#endif

// "--board PATH" of a board profile the repository ships in boards/.
inline std::string Board(const char *name) {
  return "--board " + Quote(std::string(BOARDS_DIR "/") + name);
}

}  // namespace support

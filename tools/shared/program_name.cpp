#include "tools/shared/program_name.h"

#include <string>

namespace tools {
namespace {

std::string g_programName = "tool";

}  // namespace

const char *ProgramName() { return g_programName.c_str(); }

void SetProgramName(const char *name) { g_programName = name; }

}  // namespace tools

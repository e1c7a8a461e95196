// Where the tools find the libraries when no path is given: the lib/ directory beside
// the program's bin/, as in the build tree and in an installed prefix.
#pragma once
#include <string>

namespace tools {

std::string LibraryBesideProgram(const char *fileName);

}  // namespace tools

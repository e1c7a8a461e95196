// The running tool's name, which its pieces put before what they print ("tarnfeld-flash: ...");
// the command line sets it, and pieces that print nothing else of the command line need only this.
#pragma once

namespace tools {

const char *ProgramName();
void SetProgramName(const char *name);

}  // namespace tools

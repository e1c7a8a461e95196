// brellis-host save, diff and apply: every setting of the board in a profile file, what
// applying one would change, and applying it as one transaction.
#pragma once
#include <string>

#include "tools/brellis-host/host_commands.h"

namespace tools {

int SaveProfile(const HostOptions &options, const std::string &path);
// Exit 0 when the board holds every setting of the profile, 1 when something differs.
int DiffProfile(const HostOptions &options, const std::string &path);
int ApplyProfile(const HostOptions &options, const std::string &path, bool dryRun);

}  // namespace tools

// brellis-host save, diff and apply: every setting of the board in a profile file, what
// applying one would change, and applying it as one transaction.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/brellis-host/host_commands.h"

namespace tools {

// `only`: --items, the item ids and groups to save (all settings when empty).
int SaveProfile(const HostOptions &options, const std::string &path,
                const std::vector<std::string> &only = {});
// Exit 0 when the board holds every setting of the profile, 1 when something differs.
int DiffProfile(const HostOptions &options, const std::string &path);
// Two profiles compared without a board, in the terms their files give (each value's meaning
// where it has one): exit 0 when they hold the same settings, 1 when they differ.
int DiffProfileFiles(const HostOptions &options, const std::string &first,
                     const std::string &second);
int ApplyProfile(const HostOptions &options, const std::string &path, bool dryRun);

// Before a transaction writes: the items' settings as they are now, as a profile that one apply
// puts back, at --backup or beside the board state (board.json: board.backup.json), said on
// standard error. Returns its path, or "" when there is nowhere to keep it.
std::string SaveBackup(const HostOptions &options, const PluginHost &plugin,
                       const std::vector<uint32_t> &ids);

}  // namespace tools

// What brellis-host's command line gives a subcommand: the tool's options and the
// subcommand's own arguments, in the one context every row of its command table runs with.
#pragma once
#include <string>
#include <vector>

#include "tools/brellis-host/host_commands.h"
#include "tools/brellis-host/service/serve_command.h"

namespace tools {

struct HostCommandLine {
  HostOptions options;
  bool cost = false;                    // list --cost
  bool noValues = false, markdown = false, cHeader = false;
  std::string id;                       // get and set: ID, or set's first ID=VALUE pair
  std::vector<std::string> values;      // set: VALUE, SUB=VALUE pairs or more ID=VALUE pairs
  bool save = false, apply = false, force = false;
  std::string profile;                  // save, diff and apply: FILE
  std::string otherProfile;             // diff: OTHER, a second profile compared with FILE
  std::vector<std::string> saveItems;   // save --items
  bool dryRun = false;
  std::string count = "0";              // watch --count, as typed
  ServeSetup serve;
  std::string listen, maxConnections = "1024", maxPerAddress = "64";
  std::vector<std::string> serveItems;
};

}  // namespace tools

// Whether a shared object exports a symbol, read from its file without loading it: loading
// runs the object's initialisers and needs its imports, which another program's library
// (the plug-in's host calls, say) does not find in this one.
#pragma once
#include <optional>
#include <string>

namespace tools {

// True or false for an ELF shared object (either word size) the file holds, read within its
// bounds; nullopt when the file is not one or cannot be read.
std::optional<bool> ElfExports(const std::string &path, const std::string &symbol);

}  // namespace tools

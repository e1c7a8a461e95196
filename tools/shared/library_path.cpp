#include "tools/shared/library_path.h"

#include <filesystem>

namespace tools {

std::string LibraryBesideProgram(const char *fileName) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string("../lib/") + fileName;
  return (exe.parent_path().parent_path() / "lib" / fileName).string();
}

}  // namespace tools

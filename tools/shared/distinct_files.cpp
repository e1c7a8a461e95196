#include "tools/shared/distinct_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> IdentityOf(const std::string &path) {
  struct stat s {};
  if (path.empty() || ::stat(path.c_str(), &s) != 0) return std::nullopt;
  return Identity{s.st_dev, s.st_ino};
}

// Outputs not made yet: the file their write would create, by its absolute name.
std::string CreatedName(const std::string &path) {
  std::error_code ec;
  auto absolute = std::filesystem::weakly_canonical(ResolvedOutputPath(path), ec);
  return ec ? path : absolute.string();
}

[[noreturn]] void Refuse(const NamedFile &output, const NamedFile &other, bool otherIsInput) {
  throw UsageError(output.role + " " + output.path + " is the same file as " + other.role + " " +
                   other.path +
                   (otherIsInput ? "; writing it would destroy that input, so nothing was done"
                                 : "; give each output a file of its own"));
}

}  // namespace

void RequireDistinctFiles(const std::vector<NamedFile> &inputs,
                          const std::vector<NamedFile> &outputs) {
  for (size_t o = 0; o < outputs.size(); ++o) {
    const NamedFile &output = outputs[o];
    if (output.path.empty()) continue;
    const auto identity = IdentityOf(output.path);
    if (identity)
      for (const NamedFile &input : inputs)
        if (input.role != output.role && IdentityOf(input.path) == identity)
          Refuse(output, input, true);
    for (size_t e = 0; e < o; ++e) {
      const NamedFile &earlier = outputs[e];
      if (earlier.path.empty() || earlier.role == output.role) continue;
      const bool same = identity ? IdentityOf(earlier.path) == identity
                                 : !IdentityOf(earlier.path) &&
                                       CreatedName(earlier.path) == CreatedName(output.path);
      if (same) Refuse(output, earlier, false);
    }
  }
}

}  // namespace tools

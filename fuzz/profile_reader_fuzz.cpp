// The settings profile reader of brellis-host (tools/brellis-host/profiles/profile_file.cpp):
// whatever the file holds, it either gives a profile or refuses it with a FileError that names
// the file; any other exception, a crash or a sanitizer report is a finding. The reader's own
// code is the only code with coverage counters here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/brellis-host/profiles/profile_file.h"
#include "tools/shared/exit_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  try {
    const tools::Profile profile = tools::ParseProfile(text, "fuzz.json");
    // Every item the reader gave has exactly one kind, as its users rely on.
    for (const auto &item : profile.items)
      if ((item.kind == "value") != item.value.has_value()) __builtin_trap();
  } catch (const tools::FileError &e) {
    if (std::string(e.what()).find("fuzz.json") == std::string::npos) __builtin_trap();
  }
  return 0;
}

#include "tools/tarnfeld-flash/flash_verification.h"

#include <cstdio>

#include "json_fields/shown_text.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_capsule.h"
#include "tools/tarnfeld-flash/simulated_update.h"

namespace tools {

Verification CompareWithInstalled(const FlashOptions &options, FlashLibrary &library,
                                  const FirmwareFile &file, const std::string &path) {
  Verification v;
  v.file = path;
  std::vector<uint8_t> installed(kFlashImageSize);
  uint32_t length = kFlashImageSize;
  v.readBack.result = library.read(installed.data(), &length);
  v.readBack.message = library.Message();
  if (v.readBack.result == 0) {
    v.installedFrom = "the library's read-back";
  } else if (options.driver.Is(DriverKind::Sim)) {
    installed = SimulatedFlashContents();
    v.installedFrom = "the simulated board's flash; the firmware refuses read-back";
  } else {
    return v;
  }
  v.readable = true;
  std::vector<uint8_t> prepared = file.capsule;
  v.check.result = library.check(prepared.data(), 0, options.flags & ~UPDATE_FLAG_CHECK_ONLY);
  v.check.message = library.Message();
  v.carriedOver = v.check.result == 0;
  if (!v.carriedOver) prepared = file.capsule;
  v.areas = CompareByArea(prepared.data() + file.imageOffset, installed.data(), options.flags);
  v.equal = WrittenAreasEqual(v.areas);
  return v;
}

nlohmann::json VerificationJson(const Verification &v) {
  nlohmann::json out = {{"file", v.file}, {"installedFrom", v.installedFrom}};
  if (!v.readable) {
    out["readBack"] = CallJson(v.readBack);
    return out;
  }
  out["carriedOver"] = v.carriedOver;
  if (!v.carriedOver) out["check"] = CallJson(v.check);
  nlohmann::json areas = nlohmann::json::array();
  for (const AreaComparison &a : v.areas) areas.push_back(AreaJson(a));
  out["areas"] = areas;
  out["equal"] = v.equal;
  return out;
}

void PrintVerification(const Verification &v, uint32_t flags, bool verdict) {
  if (!v.readable) {
    PrintFailure("read-back", v.readBack);
    return;
  }
  std::printf("%s against the installed flash (%s)%s:\n", json_fields::ShownText(v.file).c_str(),
              v.installedFrom.c_str(),
              v.carriedOver ? ", with the installed \"BSA_\" block and record store carried over "
                              "as an update does"
                            : "");
  if (!v.carriedOver)
    std::printf("  (the library's check refused the file, %s, so the carried-over data is "
                "compared as the file has it)\n",
                Hex32(v.check.result).c_str());
  std::printf("Areas an update with flags %s writes:\n", Hex32(flags).c_str());
  size_t differing = 0, written = 0;
  for (const AreaComparison &a : v.areas)
    if (a.written) {
      std::printf("%s\n", AreaLine(a).c_str());
      ++written;
      if (a.differingBytes) ++differing;
    }
  std::printf("Areas it does not write:\n");
  for (const AreaComparison &a : v.areas)
    if (!a.written) std::printf("%s\n", AreaLine(a).c_str());
  if (!verdict) return;
  if (v.equal)
    std::printf("Verified: every area an update writes holds what %s leaves there.\n",
                v.file.c_str());
  else
    std::printf("Not verified: %zu of the %zu areas an update writes differ.\n", differing,
                written);
}

}  // namespace tools

// info, verify, areas and history: what the installed flash and a file hold, and what the
// history says, none of which writes the flash.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "json_fields/shown_text.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/json_output.h"
#include "tools/tarnfeld-flash/flash_areas.h"
#include "tools/tarnfeld-flash/flash_capsule.h"
#include "tools/tarnfeld-flash/flash_commands.h"
#include "tools/tarnfeld-flash/flash_history.h"
#include "tools/tarnfeld-flash/flash_info.h"
#include "tools/tarnfeld-flash/flash_readout.h"
#include "tools/tarnfeld-flash/flash_session.h"
#include "tools/tarnfeld-flash/flash_text.h"
#include "tools/tarnfeld-flash/flash_verification.h"
#include "tools/tarnfeld-flash/simulated_update.h"

namespace tools {
namespace {

// The library's identity words and what it reads of the installed firmware. The library asks
// the firmware whether it enforces secure flashing once per load; its read-back is refused
// exactly then. The installed identity block: from the read-back, or on the simulated board
// from its flash.
InfoReport ReadIdentity(FlashLibrary &library, const DriverSession &driver) {
  InfoReport info;
  info.board = FlashLibrary::Text(library.model, 20);
  info.customer = FlashLibrary::Text(library.customer, 8);
  info.version = FlashLibrary::Text(library.majorVersion, 4) + "." +
                 FlashLibrary::Text(library.minorVersion, 4);
  info.date = FlashLibrary::Text(library.date, 12);
  info.flashSize = Hex32(*library.flashSize);
  info.bootBlockVersion = *library.bootBlockVersion;
  info.hardwareCompatibleVersion = *library.hardwareCompatibleVersion;
  std::vector<uint8_t> buffer(kFlashImageSize);
  uint32_t length = kFlashImageSize;
  info.readBack = library.read(buffer.data(), &length);
  info.readBackMessage = library.Message();
  info.installedKnown = info.readBack == 0 || driver.Simulated();
  if (info.readBack == 0)
    info.installed = FindBootBlock(buffer.data());
  else if (driver.Simulated())
    info.installed = FindBootBlock(SimulatedFlash());
  return info;
}

// A file's identity block against the installed one, and the library's own answer: a dry run
// of the file, which changes nothing on the flash.
void ExamineFile(InfoReport &info, FlashLibrary &library, const FlashOptions &options,
                 const FirmwareFile &file, const std::string &path) {
  info.file = path;
  info.offered = FindBootBlock(file.Image());
  info.relation = "unknown";
  if (info.installed && info.offered)
    info.relation = info.offered->versionByte > info.installed->versionByte    ? "newer"
                    : info.offered->versionByte == info.installed->versionByte ? "same"
                                                                               : "older";
  std::vector<uint8_t> copy = file.capsule;
  info.check.result = library.check(copy.data(), 0, options.flags & ~UPDATE_FLAG_CHECK_ONLY);
  info.check.message = library.Message();
  if (info.check.result == TELM_RESULT_CALLER_REFUSED)
    info.check.note = CallerIdRefusal(options.callerId);
}

void PrintPlan(uint32_t flags) {
  std::printf("The flash plan, in the order an update writes it:\n");
  for (const PlanArea &a : FlashPlanAreas())
    std::printf("  %-30s 0x%08X..0x%08X  POST 0x%02X  %s  %s%s\n", a.name.c_str(), a.offset,
                a.offset + a.length - 1, a.postCode,
                a.compared ? "compared" : "always written", a.writtenWhen.c_str(),
                a.WrittenWith(flags) ? "" : "  [not with these flags]");
  std::printf("  %s\n", NvramErasePassText().c_str());
  std::printf("Never written by any update:\n");
  for (const auto &[offset, length] : NeverWrittenRanges())
    std::printf("  0x%08X..0x%08X\n", offset, offset + length - 1);
}

nlohmann::json PlanJson(uint32_t flags) {
  nlohmann::json plan = nlohmann::json::array();
  for (const PlanArea &a : FlashPlanAreas())
    plan.push_back({{"name", a.name},
                    {"offset", Hex32(a.offset)},
                    {"length", HexShort(a.length)},
                    {"postCode", HexShort(a.postCode)},
                    {"compared", a.compared},
                    {"writtenWhen", a.writtenWhen},
                    {"writtenWithTheseFlags", a.WrittenWith(flags)}});
  nlohmann::json never = nlohmann::json::array();
  for (const auto &[offset, length] : NeverWrittenRanges())
    never.push_back({{"offset", Hex32(offset)}, {"length", HexShort(length)}});
  return {{"plan", plan}, {"nvramErasePass", NvramErasePassText()}, {"neverWritten", never}};
}

}  // namespace

int ShowInfo(const FlashOptions &options, const std::string &path) {
  std::optional<FirmwareFile> file;
  if (!path.empty()) file = ReadFirmwareFile(path);
  return WithLibrary(options, "info", [&](auto &library, auto &driver, auto &document) {
    InfoReport info = ReadIdentity(library, driver);
    IdentityJson(info, document);
    if (driver.ReportDivergence(!file)) return kExitRefused;
    if (!options.json) PrintIdentity(info);
    if (!file) return kExitSuccess;
    ExamineFile(info, library, options, *file, path);
    FileJson(info, document);
    if (driver.ReportDivergence(true)) return kExitRefused;
    if (!options.json) PrintFile(info);
    return kExitSuccess;
  });
}

int VerifyFirmware(const FlashOptions &options, const std::string &path) {
  FirmwareFile file = ReadFirmwareFile(path);
  return WithLibrary(options, "verify", [&](auto &library, auto &driver, auto &document) {
    const Verification v = CompareWithInstalled(options, library, file, path);
    document["verify"] = VerificationJson(v);
    if (!options.json) PrintVerification(v, options.flags, true);
    if (driver.ReportDivergence(true)) return kExitRefused;
    return v.equal ? kExitSuccess : kExitRefused;
  });
}

int ShowAreas(const FlashOptions &options, const std::vector<std::string> &paths,
              const std::string &svgPath) {
  std::vector<FirmwareFile> files;
  for (const std::string &path : paths) files.push_back(ReadFirmwareFile(path));
  if (!svgPath.empty()) RequireWritableFile(svgPath, "the drawing");
  auto draw = [&](const std::vector<AreaComparison> &rows, bool compared, const std::string &title,
                  nlohmann::json &document) {
    if (svgPath.empty()) return;
    const std::string svg = FlashLayoutSvg(rows, compared, title);
    WriteFile(svgPath, std::vector<uint8_t>(svg.begin(), svg.end()), "the drawing");
    document["svg"] = svgPath;
    if (!options.json) std::printf("Drew the flash layout in %s.\n", json_fields::ShownText(svgPath).c_str());
  };
  if (files.size() == 1) {
    return WithLibrary(options, "areas", [&](auto &library, auto &driver, auto &document) {
      const Verification v = CompareWithInstalled(options, library, files[0], paths[0]);
      document["areas"] = VerificationJson(v);
      if (!options.json) PrintVerification(v, options.flags, false);
      if (driver.ReportDivergence(true)) return kExitRefused;
      if (!v.readable) return kExitRefused;
      draw(v.areas, true, paths[0] + " against the installed flash", document);
      return kExitSuccess;
    });
  }
  // The plan alone, or two files against each other: no board and no library.
  nlohmann::json document = {{"command", "areas"}, {"flags", Hex32(options.flags)}};
  document.update(PlanJson(options.flags));
  std::vector<AreaComparison> rows;
  std::string title = "The flash plan";
  if (files.size() == 2) {
    rows = CompareByArea(files[0].Image(), files[1].Image(), options.flags);
    nlohmann::json areas = nlohmann::json::array();
    for (const AreaComparison &a : rows) areas.push_back(AreaJson(a));
    document["compared"] = {{"files", paths}, {"areas", areas}};
    title = paths[0] + " against " + paths[1];
  } else {
    rows = CompareByArea(nullptr, nullptr, options.flags);
  }
  if (!options.json) {
    PrintPlan(options.flags);
    if (files.size() == 2) {
      std::printf("%s against %s:\n", json_fields::ShownText(paths[0]).c_str(),
                  json_fields::ShownText(paths[1]).c_str());
      for (const AreaComparison &a : rows)
        std::printf("%s%s\n", AreaLine(a).c_str(), a.written ? "" : "  (not written)");
    }
  }
  draw(rows, files.size() == 2, title, document);
  if (options.json) PrintJson(document);
  return kExitSuccess;
}

int ShowHistory(const FlashOptions &options) {
  const std::string path = HistoryPath(options);
  if (path.empty())
    throw UsageError("history: no history file here; give --history FILE (on the simulated "
                     "board, the default sits beside --flash-image)");
  // A line that is not an entry hides none of the entries before it; it is named, and the
  // history is not read past it.
  std::string bad;
  std::vector<nlohmann::json> entries = ReadHistoryUpToBadLine(path, &bad);
  const int status = bad.empty() ? kExitSuccess : kExitRefused;
  if (options.json) {
    nlohmann::json document = {{"command", "history"}, {"file", path}, {"entries", entries}};
    if (!bad.empty()) document["badLine"] = bad;
    PrintJson(document);
    return status;
  }
  if (entries.empty() && bad.empty())
    std::printf("No updates recorded in %s.\n", json_fields::ShownText(path).c_str());
  for (const nlohmann::json &entry : entries) std::printf("%s\n", HistoryLine(entry).c_str());
  if (!bad.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", bad.c_str());
  }
  return status;
}

}  // namespace tools

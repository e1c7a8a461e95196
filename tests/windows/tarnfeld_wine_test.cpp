// The flash library DLL under Windows: its file marker and identity block, then a check,
// an update and a read-back against the simulated firmware, as a flash tool makes them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/flash/flash_service.h"
#include "sim/flash/secure_load_service.h"
#include "sim/flash/spi_flash.h"
#include "tarnfeld/flash_library.h"
#include "tests/windows/checks.h"
#include "tests/windows/program_directory.h"

namespace {

using wintest::Checks;

// Loads the flash library from the test program's own directory and calls its exports against the
// simulated board, recording each outcome in one Checks. The steps share the library's exported
// variables and the board, so each one sees what the earlier ones left and their order matters.
// The identity values are compared before any step writes them, and the refused call relies on the
// caller id still being 0xFFFFFFFF. The read-back comes last because it unloads the library,
// installs the board anew and loads again.
constexpr uint32_t kCapsuleSize = TELM_CAPSULE_SIZE;
constexpr uint32_t kImageOffset = TELM_CAPSULE_HEADER_SIZE;
constexpr uint32_t kFlashSize = TELM_FLASH_SIZE;
constexpr uint32_t kToolId = TELM_CALLER_ID_LIBRARY_WRITES;
constexpr uint32_t kChangedOffset = 0x700000;  // inside an area a full update compares

// The capsule header the library accepts, then the image.
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t> &image) {
  // Zeroed first, so an image shorter than kFlashSize leaves zeros behind it; a longer one is cut.
  // The copy stays in bounds as long as kCapsuleSize is at least kImageOffset + kFlashSize.
  std::vector<uint8_t> capsule(kCapsuleSize, 0);
  TELM_WriteCapsuleHeader(capsule.data());
  std::copy_n(image.begin(), std::min<size_t>(image.size(), kFlashSize),
              capsule.begin() + kImageOffset);
  return capsule;
}

// The exported calls and data of one load of the library.
struct Tarnfeld {
  using CheckFn = uint32_t (*)(void *, uint64_t, uint32_t);
  using ReadFn = uint32_t (*)(void *, uint32_t *);

  HMODULE module = nullptr;
  CheckFn check = nullptr;
  CheckFn update = nullptr;
  ReadFn read = nullptr;
  uint32_t (*version)() = nullptr;

  // GetProcAddress finds exported variables as well as functions, so the pointer leads into the
  // library's own storage. It is null for an unknown name and stale after Unload.
  template <class T>
  T *Data(const char *name) const {
    return reinterpret_cast<T *>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  }
  template <class F>
  F Function(const char *name) const {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module, name)));
  }
  // Looked up on each call, so the reference is right again after a reload. The library must be
  // loaded and export the name, since the pointer is dereferenced directly.
  uint32_t &CallerId() const { return *Data<uint32_t>("TELM_caller_id"); }
  uint32_t &BlockCount() const { return *Data<uint32_t>("TELM_block_count"); }
  std::string Message() const { return Data<char>("TELM_message"); }

  // When an export is missing this returns false with module still set, which is why the end of
  // main tests module and not the result of Load.
  bool Load(const std::string &path) {
    module = LoadLibraryA(path.c_str());
    if (!module) return false;
    check = Function<CheckFn>("TELM_check_bios_image");
    update = Function<CheckFn>("TELM_update_bios_firmware");
    read = Function<ReadFn>("TELM_get_bios_image");
    version = Function<uint32_t (*)()>("TELM_check_bios_sw_version");
    return check && update && read && version;
  }
  // FreeLibrary only drops one reference; the null module handle shows that the library has really
  // left the process, so the next Load starts with fresh data. The function pointers keep their
  // old addresses until then and must not be called.
  bool Unload() {
    bool ok = FreeLibrary(module) && GetModuleHandleA("tarnfeld.dll") == nullptr;
    module = nullptr;
    return ok;
  }
};

void CheckFileMarker(Checks &checks, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> head(0x80);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // The compared text starts two bytes before the marker, with the "Th" at 0x4E, and ends before
  // 0x75, inside the 0x80 bytes read. The buffer starts as zeros, so a missing or short file gives
  // a FAIL line.
  checks.Equal(std::string(head.data() + 0x4E, 39),
               std::string("Th$64TELMFIRM$annot be run in DOS mode."),
               "the DOS stub carries \"$64TELMFIRM$\" at file offset 0x50");
}

void CheckIdentityBlock(Checks &checks, const Tarnfeld &t) {
  struct Text {
    const char *name;
    size_t width;
    const char *value;
  };
  const Text texts[] = {{"TELM_mb", 20, "KESTA-Q710R-LX-M2"},
                        {"TELM_customer", 8, "ZORV"},
                        {"TELM_major_version", 4, "20"},
                        {"TELM_minor_version", 4, "14"},
                        {"TELM_date", 12, "10/17/2022"},
                        {"TELM_Model_String", 20, "KESTA Q710R-LX M2"},
                        {"TELM_message", 128, ""}};
  for (const Text &e : texts) {
    const char *p = t.Data<char>(e.name);
    // NUL-padded to the field's width.
    std::string expected(e.value);
    expected.resize(e.width, '\0');
    // A missing export fails here without being read. Comparing the whole width also catches
    // leftovers after the terminator: "ZORV" in 8 bytes must be followed by four NULs.
    checks.Expect(p && std::string(p, e.width) == expected,
                  std::string(e.name) + " = \"" + e.value + "\"");
  }
  struct Word {
    const char *name;
    uint32_t value;
  };
  const Word words[] = {{"TELM_hardware_compatible_version", 1},
                        {"TELM_flash_size", 0x01000000},
                        {"TELM_caller_id", 0xFFFFFFFF},
                        {"TELM_systemflag", 6},
                        {"TELM_pmbase", 0x1800},
                        {"TELM_A_S5_Pkg", 7},
                        {"TELM_logo", 1},
                        {"TELM_product", 0},
                        {"TELM_boot_block_version", 0},
                        {"TELM_block_count", 0}};
  for (const Word &e : words) {
    const uint32_t *p = t.Data<uint32_t>(e.name);
    checks.Expect(p && *p == e.value, std::string(e.name) + " = 0x" + wintest::Hex8(e.value));
  }
  checks.Equal(t.version(), 1u, "TELM_check_bios_sw_version returns 1");
}

void CheckRefusedTool(Checks &checks, const Tarnfeld &t, std::vector<uint8_t> &capsule) {
  // The text and the 77 are planted so that both effects show: the refusal must keep the first and
  // overwrite the second. With its NUL the text takes 17 of the message's 128 bytes.
  std::strcpy(t.Data<char>("TELM_message"), "left by the tool");
  t.BlockCount() = 77;
  checks.Equal(t.check(capsule.data(), 0, 0), 0x80000022u, "check refuses caller id 0xFFFFFFFF");
  checks.Expect(t.Message() == "left by the tool" && t.BlockCount() == 0 &&
                    sim::board().log.Count(sim::Op::Smi) == 0,
                "a refused check leaves the message, zeroes the block count, raises no SMI");
}

void CheckUpdate(Checks &checks, const Tarnfeld &t) {
  auto &flash = sim::board().Get<sim::SpiFlash>();
  auto &commands = sim::board().Get<sim::FlashService>();
  std::vector<uint8_t> image = flash.Contents();
  // XOR with a nonzero constant differs from the installed byte whatever that is; 0xFF, for
  // example, becomes 0xA5.
  const uint8_t changed = static_cast<uint8_t>(image[kChangedOffset] ^ 0x5A);
  image[kChangedOffset] = changed;
  std::vector<uint8_t> capsule = MakeCapsule(image);

  t.CallerId() = kToolId;
  uint32_t result = t.check(capsule.data(), 0, 0);
  checks.Equal(result, 0u, "check of a changed capsule succeeds");
  checks.Equal(t.Message(), std::string("Image validation sucessfully completed. "),
               "check stores the validation text");
  // Kept in a local because the update below changes the exported count.
  const uint32_t counted = t.BlockCount();
  checks.Expect(counted > 0 && commands.Count(sim::FlashService::kWrite) == 0 &&
                    flash.Data()[kChangedOffset] != changed,
                "the dry run counts blocks and writes nothing", std::to_string(counted));

  result = t.update(capsule.data(), 0, 0);
  checks.Equal(result, 0u, "update succeeds");
  checks.Equal(t.Message(), std::string("BIOS update successfully completed. "),
               "update stores the completion text");
  // Looks at the flash itself as well as the write commands, since a return of 0 does not prove a
  // write (see caller 0x0200 below).
  checks.Expect(
      flash.Data()[kChangedOffset] == changed && commands.Count(sim::FlashService::kWrite) > 0,
      "the update wrote the changed byte into the flash");
  checks.Equal(t.BlockCount(), 0u, "the block count ends at 0");
}

// A tool whose updates the firmware finishes, and a setup that cannot map the flash.
void CheckOtherOutcomes(Checks &checks, const Tarnfeld &t) {
  auto &commands = sim::board().Get<sim::FlashService>();
  // Taken from the flash after CheckUpdate, so it already holds the changed byte.
  std::vector<uint8_t> capsule = MakeCapsule(sim::board().Get<sim::SpiFlash>().Contents());
  t.CallerId() = 0x0200;
  // CheckUpdate has already sent write commands, so the count is compared with this starting value
  // and not with 0.
  const size_t writes = commands.Count(sim::FlashService::kWrite);
  uint32_t checked = t.check(capsule.data(), 0, 0);
  uint32_t updated = t.update(capsule.data(), 0, 0);
  // Both calls return 0 although the message reports a failure; only the message and the unchanged
  // write count tell this outcome from a real update.
  checks.Expect(checked == 0 && updated == 0 && t.Message() == "Image integrity check failed." &&
                    commands.Count(sim::FlashService::kWrite) == writes,
                "caller 0x0200: the update ends after the verification, writing nothing");

  t.CallerId() = kToolId;
  // Armed right before the call it is meant for, and cleared afterwards so that it cannot reach
  // the read-back.
  sim::board().memory.FailMappingNumber(1);
  checks.Expect(t.check(capsule.data(), 0, 0) == 0x80000020 && t.Message() == "Driver shell error.",
                "a setup that cannot map the flash: 0x80000020, \"Driver shell error.\"");
  sim::board().memory.ClearFaults();
}

void CheckReadBack(Checks &checks, Tarnfeld &t, const std::string &path) {
  std::vector<uint8_t> buffer(kFlashSize, 0);
  uint32_t length = kFlashSize;
  // The default firmware enforces secure flashing, so a backup is refused.
  checks.Equal(t.read(buffer.data(), &length), 0x80001004u,
               "read-back refused under secure flashing");
  checks.Equal(t.Message(), std::string("BIOS backup is not supported due to security policy."),
               "the refusal's text");

  // The answer is asked once per load: a firmware without secure flashing needs a new load.
  checks.Expect(t.Unload(), "FreeLibrary unloads the flash library");
  // The board is changed between the unload and the load, so the new load meets the zeroed
  // capability bytes from its first question on.
  sim::InstallDefaultBoard(sim::board());
  sim::board().Get<sim::SecureLoadService>().config.capability[0] = 0;
  sim::board().Get<sim::SecureLoadService>().config.capability[1] = 0;
  // Without a good load the function pointers may still lead into the unloaded library, so the
  // remaining calls are skipped.
  if (!checks.Expect(t.Load(path), "tarnfeld.dll loads again")) return;

  // One byte too few is the closest length that must still be refused.
  length = kFlashSize - 1;
  checks.Equal(t.read(buffer.data(), &length), 0x80000021u, "read-back refuses a short buffer");
  checks.Equal(t.Message(), std::string("Incorrect bios size in DMI."), "the short buffer's text");

  // The library gets length by address, so it is set again before the next call.
  length = kFlashSize;
  checks.Equal(t.read(buffer.data(), &length), 0u, "read-back succeeds");
  checks.Expect(length == kFlashSize && buffer == sim::board().Get<sim::SpiFlash>().Contents(),
                "read-back returns the installed 16 MiB");
  checks.Equal(t.Message(), std::string("Image read successfully completed."),
               "the read-back's text");
}

}  // namespace

int main() {
  Checks checks("tarnfeld_wine_test");
  const std::string path = wintest::ProgramDirectory() + "tarnfeld.dll";
  CheckFileMarker(checks, path);

  // Installed before the library loads, the same order CheckReadBack keeps for its second load.
  sim::InstallDefaultBoard(sim::board());
  Tarnfeld t;
  if (!checks.Expect(t.Load(path), "tarnfeld.dll loads with all four calls",
                     "error " + std::to_string(GetLastError())))
    return checks.Finish();

  CheckIdentityBlock(checks, t);
  std::vector<uint8_t> capsule = MakeCapsule(sim::board().Get<sim::SpiFlash>().Contents());
  CheckRefusedTool(checks, t, capsule);
  CheckUpdate(checks, t);
  CheckOtherOutcomes(checks, t);
  CheckReadBack(checks, t, path);
  // Null here when the second LoadLibraryA in CheckReadBack failed; there is nothing left to free
  // then.
  if (t.module) t.Unload();
  return checks.Finish();
}

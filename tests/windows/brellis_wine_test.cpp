// The plug-in DLL under Windows: loaded with LoadLibrary against the default simulated
// board, its items driven through the host library's Register as the host would, its
// traces read from the real OutputDebugStringA.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <cpuid.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/firmware/guid.h"
#include "sim/firmware/variable_store.h"
#include "sim/host_standin.h"
#include "tests/windows/checks.h"
#include "tests/windows/program_directory.h"
#include "tests/windows/wine_expectations.h"

// The plug-in's own CPUID (windows/cpuid_instruction.cpp, compiled in here as well).
extern "C" void CpuidEx(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);

namespace {

using wintest::Checks;
using wintest::Hex8;

// OutputDebugStringA raises this exception for whoever watches: a vectored
// handler sees each text first and lets it go on to the system.
std::vector<std::string> g_debugOutput;

// For this exception code the first parameter is the text's length and the second its address,
// hence the check for two. The text is copied at once because it belongs to the code that raised
// the exception.
LONG CALLBACK CaptureDebugOutput(EXCEPTION_POINTERS *e) {
  const EXCEPTION_RECORD *r = e->ExceptionRecord;
  if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2)
    g_debugOutput.emplace_back(reinterpret_cast<const char *>(r->ExceptionInformation[1]));
  return EXCEPTION_CONTINUE_SEARCH;
}

using Entry = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);
using NamedExport = void (*)(uint32_t, uint32_t, uint32_t, uint32_t);

// The entry the loader called, found as the loader finds it.
Entry EntryPoint(HMODULE module) {
  // A module handle is the address at which the image is mapped, so the headers can be read
  // straight from it: e_lfanew leads to the NT headers, and the entry address there is relative to
  // the same base.
  auto *base = reinterpret_cast<const uint8_t *>(module);
  auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  DWORD rva = nt->OptionalHeader.AddressOfEntryPoint;
  // Zero means that the image has no entry point; adding it to the base would give the address of
  // the DOS header instead.
  return rva == 0 ? nullptr : reinterpret_cast<Entry>(const_cast<uint8_t *>(base) + rva);
}

// Asks each item for its descriptor and keeps the registration order, which the checks of the
// leading ids and of the second load compare.
std::vector<uint32_t> RegisteredIds() {
  std::vector<uint32_t> ids;
  for (const auto &item : host::Registered()) {
    ItemDescriptor d{};
    item.getInfo(&d);
    ids.push_back(d.id);
  }
  return ids;
}

// Returns the first item whose descriptor carries the id, or null. The pointer leads into the
// host's own list, so it must not be used after host::Clear.
const host::RegisteredItem *Find(uint32_t id) {
  for (const auto &item : host::Registered()) {
    ItemDescriptor d{};
    item.getInfo(&d);
    if (d.id == id) return &item;
  }
  return nullptr;
}

// A missing text gives texts.size(), an index past the end that callers can compare with real
// positions.
size_t Position(const std::vector<std::string> &texts, const std::string &text) {
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == text) return i;
  return texts.size();
}

size_t CountPrefix(const std::vector<std::string> &texts, const char *prefix) {
  size_t n = 0;
  // Searching backwards from position 0 can only match at the start, so each text adds 1 if it
  // begins with the prefix and 0 otherwise.
  for (const auto &t : texts) n += t.rfind(prefix, 0) == 0;
  return n;
}

// Runs one callback on a status filled with marks. A result still at 0x5A5A means that the
// callback never set it, and the reserved words let CheckItems notice stray writes. The data size
// and buffer stay zero and null.
ItemStatus Call(ItemStatus *(*callback)(ItemStatus *), uint32_t value, uint32_t operation) {
  ItemStatus s{};
  s.result = 0x5A5A;
  s.value = value;
  s.operation = operation;
  s.reserved1 = 0x11111111;
  s.reserved4 = 0x44444444;
  s.reserved5 = 0x55555555;
  callback(&s);
  return s;
}

// The premise of the whole run: Wine's kernel32 has the service and it fails for ACPI.
void CheckFirmwareTableServiceFails(Checks &checks) {
  using Service = UINT(WINAPI *)(DWORD, DWORD, PVOID, DWORD);
  // Looked up at run time, so a missing export becomes a failed check instead of stopping the
  // program from loading.
  auto service = reinterpret_cast<Service>(reinterpret_cast<void *>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemFirmwareTable")));
  checks.Expect(service != nullptr, "kernel32 has GetSystemFirmwareTable");
  if (!service) return;
  static uint8_t fadt[4096];
  // Zero is this service's failure result. The later checks that expect -1 from the Global Lock
  // items rest on it, so this runs first.
  checks.Equal(service(0x41435049, 0x50434146, fadt, sizeof fadt), 0u,
               "GetSystemFirmwareTable returns 0 for the ACPI FADT");
}

void CheckRegistration(Checks &checks) {
  const std::vector<uint32_t> ids = RegisteredIds();
  const size_t leading = std::size(wintest::kLeadingIds);
  // The size is tested first because std::equal reads as many ids as the table has, and a shorter
  // list would be read past its end.
  checks.Expect(ids.size() >= leading && std::equal(std::begin(wintest::kLeadingIds),
                                                    std::end(wintest::kLeadingIds), ids.begin()),
                "group 0x00 registers first, in table order");

  // Every registered item was announced by its two traces, in order, through
  // the system's debug output; nothing else was registered.
  bool traced = true;
  std::string missing;
  for (uint32_t id : ids) {
    size_t begin = Position(g_debugOutput, "to initialize item " + Hex8(id) + "\r\n");
    size_t done = Position(g_debugOutput, "register item " + Hex8(id) + "\r\n");
    // Position gives the list size for a missing text. With 10 texts, a missing first trace gives
    // begin = 10, which is not below done, and a missing second one gives done = 10, caught by the
    // other half.
    if (begin >= done || done == g_debugOutput.size()) {
      traced = false;
      missing = Hex8(id);
      break;
    }
  }
  checks.Expect(traced, "each registered item traced before and at Register", missing);
  // The loop above proves that each item has its traces; equal counts prove that there are no
  // further Register calls without an item.
  checks.Equal(CountPrefix(g_debugOutput, "register item "), ids.size(),
               "one \"register item\" trace per Register call");

  // Compares each pair of items once, callback by callback, so two items sharing even one function
  // fail the check.
  bool distinct = true;
  const auto &items = host::Registered();
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      distinct = distinct && items[i].getInfo != items[j].getInfo &&
                 items[i].getItem != items[j].getItem && items[i].setItem != items[j].setItem;
  checks.Expect(distinct, "every item has callbacks of its own");
}

// Items beyond the table, too: each answers for its own id with a result the host knows.
void CheckEveryItemAnswers(Checks &checks) {
  std::string wrong;
  for (const auto &item : host::Registered()) {
    // The descriptor is asked for twice, since an answer that changes between calls would break
    // lookups by id.
    ItemDescriptor first{}, second{};
    item.getInfo(&first);
    item.getInfo(&second);
    ItemStatus s = Call(item.getItem, 0, 0);
    // The default flag is removed so that only the basic result is compared. RESULT_NO_ANSWER is
    // -1, with every bit set, so masking it would turn it into an unknown value; it is kept whole.
    const int32_t base = s.result == RESULT_NO_ANSWER ? s.result : s.result & ~RESULT_IS_DEFAULT;
    const bool known = base == RESULT_DONE || base == RESULT_FAILED ||
                       base == RESULT_NOT_SUPPORTED || base == RESULT_BUFFER_TOO_SMALL ||
                       base == RESULT_NO_ANSWER;
    if (first.id != second.id || first.flags != second.flags || !known)
      wrong += Hex8(first.id) + " ";
  }
  checks.Expect(wrong.empty(), "every registered item answers GetInfo and GetItem", wrong);
}

void CheckItems(Checks &checks) {
  for (const auto &e : wintest::kExpectedItems) {
    const host::RegisteredItem *r = Find(e.id);
    if (r == nullptr) {
      checks.Expect(false, "item " + Hex8(e.id), "not registered");
      continue;
    }
    std::string wrong;
    // Differences are gathered in one string rather than reported singly, so one failed item lists
    // all that is wrong with it. An empty string means that the item passed.
    auto compare = [&wrong](const char *what, uint32_t actual, uint32_t expected) {
      if (actual != expected)
        wrong += std::string(what) + " " + Hex8(actual) + " (not " + Hex8(expected) + ") ";
    };
    ItemDescriptor d{};
    r->getInfo(&d);
    // With a name expected, a missing or different one is wrong; with none expected, any name is
    // wrong. The null test comes before strcmp, which must not get a null pointer.
    if (e.name ? !d.name || std::strcmp(d.name, e.name) != 0 : d.name != nullptr)
      wrong += std::string("name ") + (d.name ? d.name : "(none)") + " ";
    compare("flags", d.flags, e.flags);
    compare("count", d.count, e.count);
    // 0xDEAD goes in as the value, so a GetItem that leaves the field alone is visible in the
    // comparison below.
    ItemStatus got = Call(r->getItem, 0xDEAD, 0);
    compare("GetItem result", static_cast<uint32_t>(got.result),
            static_cast<uint32_t>(e.getResult));
    if (e.getValue != wintest::kAnyValue) compare("GetItem value", got.value, e.getValue);
    // Sends back the value just read with no operation bits, so the call asks for no new setting.
    ItemStatus set = Call(r->setItem, got.value, 0);
    compare("SetItem result", static_cast<uint32_t>(set.result),
            static_cast<uint32_t>(e.setResult));
    for (const ItemStatus &s : {got, set})
      if (s.reserved1 != 0x11111111 || s.reserved4 != 0x44444444 || s.reserved5 != 0x55555555)
        wrong += "reserved words touched ";
    checks.Expect(wrong.empty(), "item " + Hex8(e.id) + " (" + (e.name ? e.name : "no name") + ")",
                  wrong);
  }
}

// Settings reach the simulated firmware through the mailbox; the lighting switch,
// which needs the Global Lock, leaves the firmware alone and answers -1.
void CheckSettingsReachTheFirmware(Checks &checks) {
  // Each block below runs only if Find returns its item, because the callbacks are reached through
  // that pointer.
  auto &variables = sim::board().Get<sim::VariableStore>();
  const sim::Guid &setup = sim::guids::kSetup;

  if (const host::RegisteredItem *fastBoot = Find(0x10080003)) {
    ItemStatus s = Call(fastBoot->setItem, 1, OPERATION_SAVE);
    checks.Expect(s.result == RESULT_DONE && variables.Byte(setup, u"Setup", 1) == 1,
                  "Fast Boot saved into \"Setup\" byte 1");
    // The result must equal RESULT_DONE exactly: with the default flag added, the comparison would
    // fail, and this shows that the saved value is served.
    s = Call(fastBoot->getItem, 0, 0);
    checks.Expect(s.result == RESULT_DONE && s.value == 1, "Fast Boot reads back 1, not default");
  }
  if (const host::RegisteredItem *enterSetup = Find(0x10070002)) {
    // Bit 2 is set beforehand so that a plain overwrite is noticed: 0x04 with bit 0 added is 0x05,
    // while an overwrite would leave 0x01.
    variables.SetByte(sim::guids::kGlobalVariable, u"OsIndications", 0, 0x04);
    ItemStatus s = Call(enterSetup->setItem, 0, 0);
    checks.Expect(s.result == RESULT_DONE &&
                      variables.Byte(sim::guids::kGlobalVariable, u"OsIndications", 0) == 0x05,
                  "Enter Bios Setting sets bit 0 of \"OsIndications\" and keeps the others");
  }
  if (const host::RegisteredItem *led = Find(0x13060050)) {
    // Earlier checks may already have logged SMIs, so the count before the call is compared with
    // the count after it.
    size_t smis = sim::board().log.Count(sim::Op::Smi);
    ItemStatus s = Call(led->setItem, 0, OPERATION_SAVE | OPERATION_APPLY);
    checks.Expect(s.result == RESULT_NO_ANSWER && sim::board().log.Count(sim::Op::Smi) == smis &&
                      variables.Byte(setup, u"SetupLedData", 9) == 1,
                  "RGB LED Switch without the Global Lock: -1, no SMI, variable unchanged");
    // The refused call asked for 0, so reading 1 shows that the item did not take over the value
    // it could not store.
    checks.Equal(Call(led->getItem, 0, 0).value, 1u, "RGB LED Switch still serves its load value");
  }
}

// Without the firmware-table service the Global Lock cannot be taken: those items answer -1
// and reach no port.
void CheckGlobalLockItemsTouchNoPort(Checks &checks) {
  for (const auto &c : wintest::kGlobalLockCalls) {
    const host::RegisteredItem *r = Find(c.id);
    if (r == nullptr) {
      checks.Expect(false, "item " + Hex8(c.id), "not registered");
      continue;
    }
    // The callback gets a writable copy, so whatever it stores in the buffer cannot change the
    // table of expected calls.
    uint32_t words[4];
    std::memcpy(words, c.words, sizeof words);
    ItemStatus s{};
    s.result = 0x5A5A;
    s.value = c.value;
    s.dataSize = c.dataSize;
    // Calls without data get a null buffer together with the zero size.
    s.dataBuffer = c.dataSize != 0 ? words : nullptr;
    // Reads and writes are counted together before and after, because even a read of a port would
    // count as reaching the hardware.
    size_t ports =
        sim::board().log.Count(sim::Op::PortRead) + sim::board().log.Count(sim::Op::PortWrite);
    (c.set ? r->setItem : r->getItem)(&s);
    size_t after =
        sim::board().log.Count(sim::Op::PortRead) + sim::board().log.Count(sim::Op::PortWrite);
    checks.Expect(s.result == RESULT_NO_ANSWER && after == ports,
                  "item " + Hex8(c.id) + " without the Global Lock: -1, no port",
                  "result " + Hex8(static_cast<uint32_t>(s.result)) + ", " +
                      std::to_string(after - ports) + " port accesses");
  }
}

// Leaves whose answers are the same on every core; leaf 7 answers only for subleaf 0.
void CheckCpuid(Checks &checks) {
  bool same = true;
  // Both leaves are asked with subleaf 0, and the four registers are compared with the compiler's
  // own CPUID macro, so swapped outputs are noticed.
  for (uint32_t leaf : {0u, 7u}) {
    uint32_t ours[4] = {};
    uint32_t a, b, c, d;
    CpuidEx(leaf, 0, ours);
    __cpuid_count(leaf, 0, a, b, c, d);
    same = same && ours[0] == a && ours[1] == b && ours[2] == c && ours[3] == d;
  }
  checks.Expect(same, "CpuidEx answers EAX, EBX, ECX, EDX of the instruction, subleaf in ECX");
}

void CheckEntryAndExports(Checks &checks, HMODULE brellis) {
  Entry entry = EntryPoint(brellis);
  if (checks.Expect(entry != nullptr, "the DLL has an entry point")) {
    size_t before = host::Registered().size();
    bool allOne = true;
    // The process attach reason is left out, as the loader has already delivered it during
    // LoadLibrary. The detach reason is passed while the DLL stays loaded, so this check comes
    // after those that use the items.
    for (DWORD reason : {DLL_PROCESS_DETACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH})
      allOne = allOne && entry(brellis, reason, nullptr) == TRUE;
    checks.Expect(allOne, "the entry returns 1 for reasons 0, 2 and 3");
    checks.Equal(host::Registered().size(), before, "those reasons register nothing");
  }

  checks.Expect(GetProcAddress(brellis, "DllMain") == nullptr, "DllMain is not exported");
  for (const char *name : {"main", "mainA", "mainW"}) {
    // A missing export is reported and skipped, since calling through the null pointer would end
    // the run.
    auto f = reinterpret_cast<NamedExport>(reinterpret_cast<void *>(GetProcAddress(brellis, name)));
    if (!checks.Expect(f != nullptr, std::string(name) + " exported")) continue;
    size_t logged = sim::board().log.Entries().size();
    size_t traces = g_debugOutput.size();
    f(1, 2, 3, 4);
    // Both the board's log and the captured traces must keep their length, so neither a simulated
    // access nor a debug text goes unnoticed.
    checks.Expect(sim::board().log.Entries().size() == logged && g_debugOutput.size() == traces,
                  std::string(name) + " does nothing");
  }
}

}  // namespace

int main() {
  Checks checks("brellis_wine_test");
  // The handler has to be in place before the DLL loads, because the items register and trace
  // during LoadLibrary. The 1 puts it at the front of the handler chain.
  AddVectoredExceptionHandler(1, CaptureDebugOutput);
  CheckFirmwareTableServiceFails(checks);

  // The board and the empty host list must also be ready before the load, since the plug-in uses
  // both from its entry point.
  sim::InstallDefaultBoard(sim::board());
  host::Clear();
  const std::string path = wintest::ProgramDirectory() + "brellis.dll";
  HMODULE brellis = LoadLibraryA(path.c_str());
  // Without the module none of the later checks has anything to call, so the run ends here with
  // its failure recorded.
  if (!checks.Expect(brellis != nullptr, "brellis.dll loads",
                     "error " + std::to_string(GetLastError())))
    return checks.Finish();

  // Kept until the end, where the second load must give the same ids in the same order.
  const std::vector<uint32_t> firstIds = RegisteredIds();
  std::string listed;
  for (uint32_t id : firstIds) listed += " " + Hex8(id);
  std::printf("registered%s\n", listed.c_str());
  CheckRegistration(checks);
  CheckEveryItemAnswers(checks);
  CheckItems(checks);
  CheckSettingsReachTheFirmware(checks);
  CheckGlobalLockItemsTouchNoPort(checks);
  CheckEntryAndExports(checks, brellis);
  // Checked after all the item calls, so a mapping left open by any of them is still listed here.
  checks.Expect(sim::board().memory.LiveMappings().empty(), "no mapping left behind");
  CheckCpuid(checks);

  // Unloading really unloads, and the next load starts from zeroed state.
  checks.Expect(FreeLibrary(brellis) && GetModuleHandleA("brellis.dll") == nullptr,
                "FreeLibrary unloads the plug-in");
  // Puts the board back to its starting state and drops the host's callbacks, which pointed into
  // the DLL just unloaded. Without the clear, the second list would hold the old items as well.
  sim::InstallDefaultBoard(sim::board());
  host::Clear();
  g_debugOutput.clear();
  brellis = LoadLibraryA(path.c_str());
  if (checks.Expect(brellis != nullptr, "brellis.dll loads again")) {
    checks.Expect(RegisteredIds() == firstIds, "a second load registers the same items again");
    FreeLibrary(brellis);
  }
  return checks.Finish();
}

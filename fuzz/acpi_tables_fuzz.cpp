// The ACPI tables as both libraries read them: root pointer, RSDT and its entries, FADT
// fields, FACS, and the DSDT names "RAMB", "QBFH" and "QNVM" (missing, repeated, used
// before their definition, pointing anywhere, cut by the table length), then the plug-in
// (mailbox reads at load and by items, the Global Lock) or the flash library (its buffer
// tables and variable service) on them.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "framework/item_model.h"
#include "fuzz/support/board_faults.h"
#include "fuzz/support/brellis_session.h"
#include "fuzz/support/flash_session.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/bios_mailbox.h"
#include "sim/flash/firmware_buffers.h"
#include "sim/flash/secure_load_service.h"

namespace {

using sim::AcpiTables;

fuzzing::BrellisSession *g_brellis;
fuzzing::FlashSession *g_flash;

uint32_t Address(fuzzing::Script &s) {
  const uint32_t addresses[] = {
      static_cast<uint32_t>(AcpiTables::kRsdt),
      static_cast<uint32_t>(AcpiTables::kFadt),
      static_cast<uint32_t>(AcpiTables::kFacs),
      static_cast<uint32_t>(AcpiTables::kDsdt),
      static_cast<uint32_t>(AcpiTables::kTablesBase + AcpiTables::kTablesSize - 36),
      static_cast<uint32_t>(sim::BiosMailboxModel::kDefaultAddress),
      static_cast<uint32_t>(sim::FirmwareBuffers::kBase),
      0,
      s.U32()};
  return addresses[s.Pick(std::size(addresses))];
}

std::string Name(fuzzing::Script &s) {
  const char *names[] = {"RAMB", "QBFH", "QNVM", "RAM", "RAMBX"};
  size_t pick = s.Pick(std::size(names) + 1);
  if (pick < std::size(names)) return names[pick];
  std::string name;
  for (int i = 0; i < 4; ++i) name.push_back(static_cast<char>(s.U8()));
  return name;
}

// One change of the tables' configuration; the tables are written again from it.
void EditTables(fuzzing::Script &s, AcpiTables &acpi) {
  AcpiTables::Config &c = acpi.Edit();
  // The root pointer's 20 bytes stay inside the BIOS area.
  const uint32_t rsdpRoom = AcpiTables::kBiosAreaSize - 20;
  switch (s.Pick(12)) {
    case 0:
      c.rsdpOffset = s.U32() % rsdpRoom;
      break;
    case 1:
      c.rsdpPresent = false;
      break;
    case 2:
      c.rsdtPointerOverride = Address(s);
      break;
    case 3:
      c.extraRootPointers.emplace_back(s.U32() % rsdpRoom, Address(s));
      break;
    case 4:
      c.fadtInRsdt = false;
      break;
    case 5:
      if (c.extraRsdtEntries.size() < 64) c.extraRsdtEntries.push_back(Address(s));
      break;
    case 6:
      c.rsdtLengthOverride = s.U32();
      break;
    case 7:
      c.smiCommandPort = s.U16();
      break;
    case 8:
      c.pm1aEventBlock = s.U16();
      break;
    case 9:
      if (c.names.size() < 16) c.names.emplace_back(Name(s), Address(s));
      break;
    case 10: {
      std::vector<uint8_t> bytes = s.Bytes(64);
      c.amlPrefix.insert(c.amlPrefix.end(), bytes.begin(), bytes.end());
      break;
    }
    case 11:
      c.dsdtLengthOverride = s.U32();
      break;
  }
  acpi.Rebuild();
}

// Raw bytes over the tables as written (a header field, a checksum, an entry).
void PatchTables(fuzzing::Script &s, sim::Board &b) {
  uint64_t base = s.Pick(2) ? AcpiTables::kTablesBase : AcpiTables::kBiosAreaBase;
  uint64_t size =
      base == AcpiTables::kTablesBase ? AcpiTables::kTablesSize : AcpiTables::kBiosAreaSize;
  // Mostly near the tables' starts, where every field is.
  uint64_t offset = s.Pick(2) ? s.U16() % 0x1200 : s.U32() % size;
  std::vector<uint8_t> bytes = s.Bytes(32);
  if (bytes.size() > size - offset) bytes.resize(size - offset);
  b.memory.WriteBytes(base + offset, bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_flash = new fuzzing::FlashSession();
  g_brellis = new fuzzing::BrellisSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::Script s(data, size);
  fuzzing::FreshBoard();
  sim::Board &b = sim::board();
  g_brellis->Begin();
  g_flash->Begin();
  bool ran = false;
  int flashCalls = 0;  // the buffer-table lookups need one check and update, not many
  while (!s.Done()) {
    switch (s.Pick(9)) {
      case 0:
        EditTables(s, b.Get<AcpiTables>());
        break;
      case 1:
        PatchTables(s, b);
        break;
      case 2:
        fuzzing::ArmBoardFault(s, b);
        break;
      case 3:
        fuzzing::ArmFirmwareAnswer(s);
        break;
      case 4:
        if (!g_brellis->Loaded()) g_brellis->Load();
        ran = true;
        break;
      case 5: {  // an item call: the mailbox (any item) or the Global Lock (the lighting switch)
        if (!g_brellis->Loaded()) g_brellis->Load();
        size_t item = s.U8();
        if (s.Pick(2))
          g_brellis->GetItem(item, 0, 0, {});
        else
          g_brellis->SetItem(item, s.U8(), OPERATION_SAVE, 0, {});
        ran = true;
        break;
      }
      case 6:  // the buffer table lookup, without moving the flash where secure flashing is on
        if (flashCalls++ < 2) g_flash->ReadBack(fuzzing::kFlashSize), ran = true;
        break;
      case 7: {  // check and update, the variable service's table looked up at the end
        constexpr uint32_t kSetFtm = 0x8000, kPartial = 0x100, kNoBoardCheck = 0x8;
        uint32_t flags = kSetFtm | kPartial | kNoBoardCheck;  // a partial update writes little
        if (flashCalls++ >= 2) break;
        if (g_flash->Check(flags, 0) == 0) g_flash->Update(flags, 0);
        ran = true;
        break;
      }
      case 8: {  // a board without secure flashing, so that a read-back copies the flash
        auto &secure = b.Get<sim::SecureLoadService>();
        secure.config.capability[s.Pick(2)] = 0;
        break;
      }
    }
  }
  if (!ran) {
    g_brellis->Load();
    g_flash->ReadBack(fuzzing::kFlashSize);
  }
  g_brellis->End();
  g_flash->End();
  fuzzing::DropBoard();
  return 0;
}

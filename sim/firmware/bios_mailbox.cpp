/*
 * Plays the firmware's end of a mailbox through which software reads and writes UEFI variable
 * fields. The constructor publishes the buffer's address in the DSDT and hooks the SMI; Handle
 * then decodes the buffer, applies the request to the VariableStore, and logs it for tests to
 * count. AcpiTables must already be on the board, while a missing VariableStore just leaves
 * requests not carried out.
 */
#include "sim/firmware/bios_mailbox.h"

#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/firmware/acpi_tables.h"
#include "sim/firmware/variable_store.h"

namespace sim {
namespace {

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

BiosMailboxModel::BiosMailboxModel(Board &board) : board_(board) {
  board_.memory.AddRegion(address_, kSize, "bios-mailbox").traffic = true;
  board_.Get<AcpiTables>().SetName("RAMB", static_cast<uint32_t>(address_));
  board_.smi->On(kSmiCommand, [this](uint32_t *) { return Handle(); });
}

// Needs 272 readable bytes: four 32-bit words, the GUID at 16 and 120 name units from 32 to the
// end. Fields are assembled byte by byte, so the result depends on neither alignment nor host byte
// order.
MailboxRequestRecord BiosMailboxModel::Decode(const uint8_t *request) {
  MailboxRequestRecord r;
  std::memcpy(r.raw.data(), request, r.raw.size());
  r.fieldOffset = Le32(request);
  r.fieldSize = Le32(request + 4);
  r.fieldValueIn = Le32(request + 8);
  r.fieldValueOut = r.fieldValueIn;
  r.command = Le32(request + 12);
  std::memcpy(r.guid.data(), request + 16, 16);
  for (size_t i = 0; i < MailboxRequestRecord::kNameUnits; ++i)
    r.nameUnits[i] = static_cast<uint16_t>(request[32 + 2 * i] | request[33 + 2 * i] << 8);
  // A name filling all 120 units without a zero is kept whole, with nameTerminated left false.
  for (uint16_t unit : r.nameUnits) {
    if (unit == 0) {
      r.nameTerminated = true;
      break;
    }
    r.name.push_back(static_cast<char16_t>(unit));
  }
  r.isRead = r.command == kCommandRead;
  r.isWrite = r.command == kCommandWrite;
  return r;
}

std::string BiosMailboxModel::Describe(const MailboxRequestRecord &r) {
  char line[200];
  const char *what = r.isRead ? "read" : r.isWrite ? "write" : "unknown";
  uint32_t value = r.isRead ? r.fieldValueOut : r.fieldValueIn;
  // snprintf cuts a long line to the buffer and still terminates it.
  std::snprintf(line, sizeof line, "RAMB %s (0x%08X) {%s} \"%s\"%s offset=%u size=%u value=0x%X%s",
                what, r.command, GuidText(r.guid).c_str(), Narrow(r.name).c_str(),
                r.nameTerminated ? "" : " (unterminated)", r.fieldOffset, r.fieldSize, value,
                r.carriedOut ? "" : " (not carried out)");
  return line;
}

std::string BiosMailboxModel::Handle() {
  uint8_t *request = board_.memory.At(address_, MailboxRequestRecord::kSize);
  if (request == nullptr) return "RAMB mailbox missing";
  MailboxRequestRecord r = Decode(request);
  r.mailboxAddress = address_;
  r.time = board_.clock.Now();
  if (auto *acpi = board_.Find<AcpiTables>()) r.globalLockWord = acpi->GlobalLock();

  VariableStore *store = board_.Find<VariableStore>();
  // A failed read leaves the value in the mailbox as the caller sent it; carriedOut is what tells
  // the two outcomes apart.
  if (store != nullptr && r.isRead) {
    if (auto value = store->ReadField(r.guid, r.name, r.fieldOffset, r.fieldSize)) {
      r.fieldValueOut = *value;
      r.carriedOut = true;
      uint8_t out[4] = {static_cast<uint8_t>(*value), static_cast<uint8_t>(*value >> 8),
                        static_cast<uint8_t>(*value >> 16), static_cast<uint8_t>(*value >> 24)};
      // The answer overwrites just the four value bytes at offset 8.
      std::memcpy(request + 8, out, 4);
    }
  } else if (store != nullptr && r.isWrite) {
    r.carriedOut = store->WriteField(r.guid, r.name, r.fieldOffset, r.fieldSize, r.fieldValueIn);
  }
  // Failed and unknown commands are logged too. The callback runs after the answer is in the
  // mailbox, and the text is made from the local record, so clearing the log in the callback does
  // not affect it.
  requests_.push_back(r);
  if (onRequest) onRequest(requests_.back());
  return Describe(r);
}

size_t BiosMailboxModel::Count(const std::u16string &name, uint32_t offset,
                               uint32_t command) const {
  size_t n = 0;
  for (const auto &r : requests_)
    if (r.name == name && r.fieldOffset == offset && r.command == command) ++n;
  return n;
}

}  // namespace sim

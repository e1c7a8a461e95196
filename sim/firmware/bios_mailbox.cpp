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

enum MailboxDetailFlag : uint8_t {
  kNoMailbox = 1,
  kTerminated = 2,
  kCarriedOut = 4,
};

// The log entry keeps the request as numbers: GUID in detail[0..1], field offset and size in
// detail[2], the value and command in detail[3], the name (narrowed) in the entry's text.
void DecodeRequest(const Access &a, std::string &out) {
  if (a.detailFlags & kNoMailbox) {
    out = "RAMB mailbox missing";
    return;
  }
  MailboxRequestRecord r;
  std::memcpy(r.guid.data(), &a.detail[0], 8);
  std::memcpy(r.guid.data() + 8, &a.detail[1], 8);
  r.fieldOffset = static_cast<uint32_t>(a.detail[2]);
  r.fieldSize = static_cast<uint32_t>(a.detail[2] >> 32);
  r.command = static_cast<uint32_t>(a.detail[3] >> 32);
  r.isRead = r.command == BiosMailboxModel::kCommandRead;
  r.isWrite = r.command == BiosMailboxModel::kCommandWrite;
  r.fieldValueIn = r.fieldValueOut = static_cast<uint32_t>(a.detail[3]);
  r.nameTerminated = a.detailFlags & kTerminated;
  r.carriedOut = a.detailFlags & kCarriedOut;
  for (char c : a.text) r.name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  out = BiosMailboxModel::Describe(r);
}

}  // namespace

BiosMailboxModel::BiosMailboxModel(Board &board) : board_(board) {
  board_.memory.AddRegion(address_, kSize, "bios-mailbox").traffic = true;
  board_.Get<AcpiTables>().SetName("RAMB", static_cast<uint32_t>(address_));
  board_.smi->OnRecord(kSmiCommand, [this](uint32_t *, Access &entry) { Handle(entry); });
  board_.recordDroppers.push_back([this] { ClearRequests(); });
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

void BiosMailboxModel::Handle(Access &entry) {
  entry.decode = DecodeRequest;
  uint8_t *request = board_.memory.At(address_, MailboxRequestRecord::kSize);
  if (request == nullptr) {
    entry.detailFlags = kNoMailbox;
    return;
  }
  MailboxRequestRecord r = Decode(request);
  r.mailboxAddress = address_;
  r.time = board_.clock.Now();
  if (auto *acpi = board_.Find<AcpiTables>()) r.globalLockWord = acpi->GlobalLock();

  VariableStore *store = board_.Find<VariableStore>();
  if (store != nullptr && r.isRead) {
    if (auto value = store->ReadField(r.guid, r.name, r.fieldOffset, r.fieldSize)) {
      r.fieldValueOut = *value;
      r.carriedOut = true;
      uint8_t out[4] = {static_cast<uint8_t>(*value), static_cast<uint8_t>(*value >> 8),
                        static_cast<uint8_t>(*value >> 16), static_cast<uint8_t>(*value >> 24)};
      std::memcpy(request + 8, out, 4);
    }
  } else if (store != nullptr && r.isWrite) {
    r.carriedOut = store->WriteField(r.guid, r.name, r.fieldOffset, r.fieldSize, r.fieldValueIn);
  }
  std::memcpy(&entry.detail[0], r.guid.data(), 8);
  std::memcpy(&entry.detail[1], r.guid.data() + 8, 8);
  entry.detail[2] = r.fieldOffset | static_cast<uint64_t>(r.fieldSize) << 32;
  entry.detail[3] = (r.isRead ? r.fieldValueOut : r.fieldValueIn) | static_cast<uint64_t>(r.command)
                                                                        << 32;
  entry.detailFlags =
      static_cast<uint8_t>((r.nameTerminated ? kTerminated : 0) | (r.carriedOut ? kCarriedOut : 0));
  entry.text = Narrow(r.name);
  requests_.push_back(std::move(r));
  if (onRequest) onRequest(requests_.back());
}

size_t BiosMailboxModel::Count(const std::u16string &name, uint32_t offset,
                               uint32_t command) const {
  size_t n = 0;
  for (const auto &r : requests_)
    if (r.name == name && r.fieldOffset == offset && r.command == command) ++n;
  return n;
}

}  // namespace sim

// The firmware's "RAMB" mailbox: a 64 KiB buffer named in the DSDT and the SMI handler for
// command 0x90, which reads or writes one field of a UEFI variable in the VariableStore.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/firmware/guid.h"

namespace sim {

class Board;
struct Access;

// One request as the SMI handler found it in the mailbox.
struct MailboxRequestRecord {
  static constexpr size_t kSize = 272;
  static constexpr size_t kNameUnits = 120;  // 240 bytes at offset 32

  std::array<uint8_t, kSize> raw{};  // the 272 bytes as received
  uint32_t fieldOffset = 0;
  uint32_t fieldSize = 0;
  uint32_t fieldValueIn = 0;  // fieldValue as the library sent it
  uint32_t command = 0;
  Guid guid{};
  std::array<uint16_t, kNameUnits> nameUnits{};  // the whole name field
  std::u16string name;                           // the units before the first zero
  bool nameTerminated = false;                   // a zero unit lies inside the field
  bool isRead = false;
  bool isWrite = false;
  bool carriedOut = false;      // variable present and field inside it
  uint32_t fieldValueOut = 0;   // fieldValue as the handler left it
  uint32_t globalLockWord = 0;  // the FACS lock word while the request was handled
  uint64_t mailboxAddress = 0;
  uint32_t time = 0;  // virtual tick count
};

class BiosMailboxModel {
 public:
  static constexpr uint64_t kDefaultAddress = 0x7FEF0000;  // just below the ACPI tables
  static constexpr uint32_t kSize = 0x10000;
  static constexpr uint8_t kSmiCommand = 0x90;
  static constexpr uint32_t kCommandRead = 0x80000006;
  static constexpr uint32_t kCommandWrite = 0x80000007;

  // Adds the mailbox region, names it "RAMB" in the DSDT and registers the SMI handler.
  explicit BiosMailboxModel(Board &board);

  uint64_t Address() const { return address_; }
  const std::vector<MailboxRequestRecord> &Requests() const { return requests_; }
  void ClearRequests() { requests_.clear(); }
  // Requests for one variable field (any GUID), by command.
  size_t Count(const std::u16string &name, uint32_t offset, uint32_t command) const;
  size_t Reads(const std::u16string &name, uint32_t offset) const {
    return Count(name, offset, kCommandRead);
  }
  size_t Writes(const std::u16string &name, uint32_t offset) const {
    return Count(name, offset, kCommandWrite);
  }

  // Runs after each request has been carried out, inside the SMI (a test can change the
  // lock word there, as firmware wanting the lock would).
  std::function<void(const MailboxRequestRecord &)> onRequest;

  static MailboxRequestRecord Decode(const uint8_t *request);
  static std::string Describe(const MailboxRequestRecord &record);

 private:
  void Handle(Access &entry);
  Board &board_;
  uint64_t address_ = kDefaultAddress;
  std::vector<MailboxRequestRecord> requests_;
};

}  // namespace sim

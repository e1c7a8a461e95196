// A directory that looks to the Linux provider like a real system: device files (a sparse
// file as dev/mem holding the simulated board's memory, dev/port, dev/cpu/0/msr), the ACPI
// tables in sysfs and the DMI board identity. Never this machine's own devices.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {
class Board;
}

namespace support {

class FakeRoot {
 public:
  // Copies the board's memory regions up to 16 MiB each and its ACPI tables.
  explicit FakeRoot(const sim::Board &board);
  ~FakeRoot();
  FakeRoot(const FakeRoot &) = delete;
  FakeRoot &operator=(const FakeRoot &) = delete;

  const std::string &Path() const { return path_; }
  std::string File(const std::string &relative) const { return path_ + "/" + relative; }
  // Beside the root, not in it: it changes when the libraries trace.
  std::string DebugLog() const { return path_ + ".debug.log"; }
  void SetIdentity(const std::string &vendor, const std::string &name);
  // Files cannot answer as devices do: with writes allowed, a plain file keeps the busy and
  // in-use bits each overclocking-mailbox command and SMBus transaction set, and each would
  // poll for a real second. So MSRs read as 0 and drop what is written (dev/cpu/0/msr becomes
  // /dev/zero), and the SMBus function reads as absent.
  void QuietDevices();
  std::vector<uint8_t> Read(const std::string &relative, uint64_t offset, size_t length) const;
  void Write(const std::string &relative, uint64_t offset, const void *data, size_t length);
  // A digest of every file, to show that nothing changed.
  std::string Digest() const;

 private:
  std::string path_;
};

}  // namespace support

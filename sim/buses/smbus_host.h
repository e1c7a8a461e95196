// The chipset's SMBus host controller (PCI function 0:31.4, I/O base in its word 0x20) and
// the devices on its bus, each a register file reached with byte-data transactions.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "sim/port_bus.h"

namespace sim {

class Board;

// A device on the bus: 256 byte registers, with every write kept in order.
class SmbusRegisterFile {
 public:
  uint8_t Register(uint8_t reg) const { return registers_[reg]; }
  void SetRegister(uint8_t reg, uint8_t value) { registers_[reg] = value; }
  // A device that acknowledges but never finishes a transfer.
  bool neverCompletes = false;
  // Registers whose writes the device does not acknowledge (a device error; the register
  // keeps its value), as a locked or failing regulator does.
  std::set<uint8_t> refusedWrites;
  // Registers whose reads end with a device error (nothing is read), as a failing device's do.
  std::set<uint8_t> refusedReads;
  struct Write {
    uint8_t reg, value;
  };
  std::vector<Write> writes;

 private:
  friend class SmbusHostController;
  std::array<uint8_t, 256> registers_{};
};

class SmbusHostController : public PortDevice,
                            public std::enable_shared_from_this<SmbusHostController> {
 public:
  static constexpr uint16_t kDefaultIoBase = 0xEFA0;  // 32 ports
  static constexpr uint8_t kBus = 0, kDevice = 31, kFunction = 4;
  static constexpr uint16_t kDeviceId = 0x51A3;
  static constexpr uint16_t kIoBaseRegister = 0x20;

  // Registers (offsets from the base) and host status bits.
  static constexpr uint8_t kHostStatus = 0x00, kHostControl = 0x02, kHostCommand = 0x03,
                           kTransmitAddress = 0x04, kHostData0 = 0x05, kAuxControl = 0x0D;
  static constexpr uint8_t kHostBusy = 0x01, kCompletion = 0x02, kDeviceError = 0x04,
                           kBusError = 0x08, kFailed = 0x10, kInUse = 0x40, kByteDone = 0x80;
  static constexpr uint8_t kWriteOneToClear = 0xDE;  // the semaphore included; busy is read-only
  static constexpr uint8_t kStart = 0x40;
  static constexpr uint8_t kProtocolMask = 0x1C, kProtocolByteData = 0x08;

  // One started transaction, as the controller saw it.
  struct Transaction {
    uint8_t addressByte, command, protocol, data;  // data: written, or read back
    uint8_t status;                                // status bits it ended with
    bool semaphoreHeld;                            // by the host, when it started
  };

  explicit SmbusHostController(Board &board);
  // Adds PCI function 0:31.4 with its I/O base and claims the ports.
  static std::shared_ptr<SmbusHostController> Attach(Board &board,
                                                     uint16_t ioBase = kDefaultIoBase);

  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  // Whether the in-use semaphore is taken and by whom, the auxiliary control, and every
  // device's registers by address; the transfer registers and the status bits of the last
  // transaction are what it passed through.
  std::vector<uint8_t> State() const override;

  uint16_t IoBase() const { return base_; }
  // Devices by 7-bit address; an address with none gives a device error.
  SmbusRegisterFile &AddDevice(uint8_t address, std::shared_ptr<SmbusRegisterFile> device = {});
  SmbusRegisterFile *Device(uint8_t address) const;
  std::shared_ptr<SmbusRegisterFile> RemoveDevice(uint8_t address);

  uint8_t Status() const { return status_; }
  // The in-use semaphore is owned by the host right now.
  bool SemaphoreTaken() const { return (status_ & kInUse) != 0 && !heldElsewhere_; }
  // Another agent (the firmware) holds the semaphore for a while of virtual time, or forever:
  // reads see it set and do not take it until then.
  void HoldSemaphoreElsewhere(std::optional<uint64_t> milliseconds = std::nullopt);
  bool SemaphoreHeldElsewhere() const { return heldElsewhere_; }
  // The next started transaction ends with exactly these status bits (none: it never
  // completes), whatever its device does.
  void FailNextTransaction(uint8_t statusBits) { nextFailure_ = statusBits; }
  // Status polls a transaction stays busy before it ends (0: done at once).
  void SetBusyPolls(uint32_t polls) { busyPolls_ = polls; }

  const std::vector<Transaction> &Transactions() const { return transactions_; }
  // Forgets the transactions and every device's writes; registers stay as they are.
  void DropRecords();

 private:
  void Start();
  void Finish();
  Board &board_;
  uint16_t base_;
  uint8_t status_ = 0, control_ = 0, command_ = 0, address_ = 0, data0_ = 0, aux_ = 0;
  bool heldElsewhere_ = false;
  uint64_t holdGeneration_ = 0;
  std::optional<uint8_t> nextFailure_;
  std::optional<uint8_t> pendingStatus_;  // a transaction's end, once its busy polls are over
  uint32_t busyPolls_ = 0, pollsLeft_ = 0;
  std::map<uint8_t, std::shared_ptr<SmbusRegisterFile>> devices_;
  std::vector<Transaction> transactions_;
};

}  // namespace sim

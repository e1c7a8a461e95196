// The Super I/O controller at its fixed ports: logical-device configuration registers through
// 0x2E/0x2F inside an entry/exit key sequence, hardware-monitor registers in sixteen banks
// through 0x295/0x296, and the sensor window at 0x0A00.
//
// Locks: every configuration sequence and every bank-select-then-access pair holds the
// Super I/O DeviceLock from its first port access to its last; the operations that are two
// sequences (a read, then a write of the changed byte) hold it across both, so no other host
// thread changes the byte in between. A caller that needs several operations together opens a
// Session and calls them on it. The layer never takes the ACPI Global Lock: the sensor, fan
// and GPIO callers take it first and open the Session inside it; the watchdog takes none.
// The sensor window is one port read and takes no lock. Traces may be written inside a
// Session: the trace buffer's lock is a leaf that takes no other.
#pragma once
#include <stdint.h>

namespace buses::SuperIo {

inline constexpr uint16_t kConfigIndexPort = 0x2E;
inline constexpr uint16_t kConfigDataPort = 0x2F;
inline constexpr uint8_t kEntryKey = 0x87;  // written twice
inline constexpr uint8_t kExitKey = 0xAA;
inline constexpr uint8_t kDeviceSelectRegister = 0x07;
inline constexpr uint8_t kActivateRegister = 0x30;
inline constexpr uint8_t kGpioBitsDevice = 0x0F;  // one bit per Super I/O GPIO pin

inline constexpr uint16_t kHwmIndexPort = 0x295;
inline constexpr uint16_t kHwmDataPort = 0x296;
inline constexpr uint8_t kHwmBankSelectRegister = 0x4E;  // bits 3-0 bank, bits 7-4 kept
inline constexpr uint8_t kHwmBankMask = 0x0F;

inline constexpr uint16_t kSensorWindowBase = 0x0A00;  // 256 ports, one reading each

// Building blocks of the sequences; only meaningful inside a Session.
void EnterSioConfig();
void ExitSioConfig();
void SelectSioDevice(uint8_t device);
void SelectHwmBank(uint8_t bank);

// Holds the Super I/O lock for its lifetime. Each operation is the same port sequence as the
// free function of that name.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  void ReadSioRegister(uint8_t device, uint8_t reg, uint8_t *value);
  void WriteSioRegister(uint8_t device, uint8_t reg, uint8_t value);
  void SetSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask);
  void ClearSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask);
  void WriteSioRegisterBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t level);
  void ActivateSioDevice(uint8_t device, uint8_t mask);
  void ClearSioDevice0FBit(uint8_t reg, uint8_t bit);
  void SelectHwmBank(uint8_t bank);
  uint8_t ReadHwmRegister(uint8_t bank, uint8_t reg, uint8_t *value);
  void WriteHwmRegister(uint8_t bank, uint8_t reg, uint8_t value);
};

// One configuration sequence each: entry key, device select, register index, the access,
// exit key.
void ReadSioRegister(uint8_t device, uint8_t reg, uint8_t *value);
void WriteSioRegister(uint8_t device, uint8_t reg, uint8_t value);
// One sequence: read, change, write back.
void SetSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask);
void ClearSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask);
// Two sequences (a read, then a write): new = (old & ~(1 << bit)) | (level << bit), eight
// bits kept; level is not masked, callers pass 0 or 1. A bit above 7 leaves the byte as it was.
void WriteSioRegisterBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t level);
// Two sequences: register 0x30 of the device ORed with mask.
void ActivateSioDevice(uint8_t device, uint8_t mask);
// Two sequences: the bit cleared in the register of device 0x0F.
void ClearSioDevice0FBit(uint8_t reg, uint8_t bit);

// Bank select (bank & 15 into register 0x4E, its upper nibble kept), then index and access;
// the bank is selected again on every call.
uint8_t ReadHwmRegister(uint8_t bank, uint8_t reg, uint8_t *value);
void WriteHwmRegister(uint8_t bank, uint8_t reg, uint8_t value);

// The byte at port 0x0A00 + offset; no bank, no sequence.
uint8_t ReadSensorWindow(uint8_t offset);

}  // namespace buses::SuperIo

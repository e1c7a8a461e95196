/*
 * Reaches Super I/O registers through index/data port pairs, where the byte last written to the
 * index port decides what the data port touches. Configuration accesses start in OpenRegister and
 * end with ExitSioConfig; hardware-monitor accesses select a bank and then an index. The Session
 * methods do this work under the lock that the Session constructor took, and each free register
 * function wraps the method of its name in a temporary Session. Code that already holds a Session
 * calls its methods, because the free functions would try to take g_superIoLock a second time.
 */
#include "buses/super_io.h"

#include "platform/device_lock.h"
#include "platform/driver_access.h"

namespace buses::SuperIo {
namespace {

using platform::ReadPortByte;
using platform::WritePortByte;

// The controller's configuration and hardware-monitor index registers are shared by every
// host thread: one sequence (or one read-then-write pair of sequences) at a time.
platform::DeviceLock g_superIoLock;

// Steps 1 to 5 of a sequence: keys, device, register index.
void OpenRegister(uint8_t device, uint8_t reg) {
  // Leaves configuration mode open, so the caller must finish with ExitSioConfig.
  EnterSioConfig();
  SelectSioDevice(device);
  // Written last, because SelectSioDevice uses the same index port and would overwrite it.
  WritePortByte(kConfigIndexPort, reg);
}

uint8_t ReadSequence(uint8_t device, uint8_t reg) {
  OpenRegister(device, reg);
  uint8_t value = ReadPortByte(kConfigDataPort);
  ExitSioConfig();
  return value;
}

void WriteSequence(uint8_t device, uint8_t reg, uint8_t value) {
  OpenRegister(device, reg);
  WritePortByte(kConfigDataPort, value);
  ExitSioConfig();
}

// The index set by OpenRegister serves both the read and the write; change maps the old byte to
// the new one.
template <class Change>
void ChangeSequence(uint8_t device, uint8_t reg, Change change) {
  OpenRegister(device, reg);
  uint8_t value = ReadPortByte(kConfigDataPort);
  WritePortByte(kConfigDataPort, change(value));
  ExitSioConfig();
}

// The bank comes first: selecting it moves the index port to the bank-select register, so an index
// written earlier would be lost.
void OpenHwmRegister(uint8_t bank, uint8_t reg) {
  SelectHwmBank(bank);
  WritePortByte(kHwmIndexPort, reg);
}

}  // namespace

void EnterSioConfig() {
  WritePortByte(kConfigIndexPort, kEntryKey);
  WritePortByte(kConfigIndexPort, kEntryKey);
}

void ExitSioConfig() { WritePortByte(kConfigIndexPort, kExitKey); }

void SelectSioDevice(uint8_t device) {
  WritePortByte(kConfigIndexPort, kDeviceSelectRegister);
  WritePortByte(kConfigDataPort, device);
}

// The one bank-select helper of every hardware-monitor access.
void SelectHwmBank(uint8_t bank) {
  WritePortByte(kHwmIndexPort, kHwmBankSelectRegister);
  uint8_t current = ReadPortByte(kHwmDataPort);
  // The index is set again so that the write does not depend on the read having left it in place.
  WritePortByte(kHwmIndexPort, kHwmBankSelectRegister);
  // With current 0x80 and bank 0x13 this writes 0x83: the upper nibble is kept and the bank is cut
  // to 3.
  WritePortByte(kHwmDataPort,
                static_cast<uint8_t>((current & ~kHwmBankMask) | (bank & kHwmBankMask)));
}

Session::Session() { g_superIoLock.Lock(); }
Session::~Session() { g_superIoLock.Unlock(); }

void Session::ReadSioRegister(uint8_t device, uint8_t reg, uint8_t *value) {
  *value = ReadSequence(device, reg);
}

void Session::WriteSioRegister(uint8_t device, uint8_t reg, uint8_t value) {
  WriteSequence(device, reg, value);
}

void Session::SetSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask) {
  ChangeSequence(device, reg, [mask](uint8_t v) { return static_cast<uint8_t>(v | mask); });
}

void Session::ClearSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask) {
  ChangeSequence(device, reg, [mask](uint8_t v) { return static_cast<uint8_t>(v & ~mask); });
}

void Session::WriteSioRegisterBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t level) {
  uint8_t value = ReadSequence(device, reg);
  // A bit above 7 leaves the byte as it was; the guard keeps the shift defined.
  uint32_t mask = bit < 32 ? 1u << bit : 0;
  uint32_t levelBits = bit < 32 ? static_cast<uint32_t>(level) << bit : 0;
  // Bit 3 at level 1 turns 0xF0 into 0xF8. For bit 9 both masks are 0x200, which the cast to a
  // byte drops.
  WriteSequence(device, reg, static_cast<uint8_t>((value & ~mask) | levelBits));
}

// Configuration mode is left and entered again between the two sequences; the Session's lock keeps
// other users of the lock out of that gap.
void Session::ActivateSioDevice(uint8_t device, uint8_t mask) {
  uint8_t value = ReadSequence(device, kActivateRegister);
  WriteSequence(device, kActivateRegister, static_cast<uint8_t>(value | mask));
}

// Takes a bit number, not a mask: bit 2 turns 0x0F into 0x0B.
void Session::ClearSioDevice0FBit(uint8_t reg, uint8_t bit) {
  uint8_t value = ReadSequence(kGpioBitsDevice, reg);
  uint32_t mask = bit < 32 ? 1u << bit : 0;
  WriteSequence(kGpioBitsDevice, reg, static_cast<uint8_t>(value & ~mask));
}

// The qualifier is needed: a plain SelectHwmBank would name this method and call itself without
// end.
void Session::SelectHwmBank(uint8_t bank) { SuperIo::SelectHwmBank(bank); }

uint8_t Session::ReadHwmRegister(uint8_t bank, uint8_t reg, uint8_t *value) {
  OpenHwmRegister(bank, reg);
  *value = ReadPortByte(kHwmDataPort);
  return *value;
}

void Session::WriteHwmRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  OpenHwmRegister(bank, reg);
  WritePortByte(kHwmDataPort, value);
}

// The temporary Session lives until the end of the full statement, so the lock covers the whole
// call.
void ReadSioRegister(uint8_t device, uint8_t reg, uint8_t *value) {
  Session().ReadSioRegister(device, reg, value);
}
void WriteSioRegister(uint8_t device, uint8_t reg, uint8_t value) {
  Session().WriteSioRegister(device, reg, value);
}
void SetSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask) {
  Session().SetSioRegisterBits(device, reg, mask);
}
void ClearSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask) {
  Session().ClearSioRegisterBits(device, reg, mask);
}
void WriteSioRegisterBit(uint8_t device, uint8_t reg, uint8_t bit, uint8_t level) {
  Session().WriteSioRegisterBit(device, reg, bit, level);
}
void ActivateSioDevice(uint8_t device, uint8_t mask) { Session().ActivateSioDevice(device, mask); }
void ClearSioDevice0FBit(uint8_t reg, uint8_t bit) { Session().ClearSioDevice0FBit(reg, bit); }
uint8_t ReadHwmRegister(uint8_t bank, uint8_t reg, uint8_t *value) {
  return Session().ReadHwmRegister(bank, reg, value);
}
void WriteHwmRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  Session().WriteHwmRegister(bank, reg, value);
}

uint8_t ReadSensorWindow(uint8_t offset) {
  return ReadPortByte(static_cast<uint16_t>(kSensorWindowBase + offset));
}

}  // namespace buses::SuperIo

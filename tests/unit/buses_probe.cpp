// A test-only shared library holding its own copy of the board buses (SMBus controller,
// regulator variant, Super I/O, Super I/O GPIO pins, chipset pads) and the platform services
// under them, so that each test loads them fresh, with SmbusIoBase and RegulatorVariant as at
// the plug-in's load. Only the Probe_ functions are exported.
#include <stdint.h>

#include "buses/pch_gpio.h"
#include "buses/regulator_variant.h"
#include "buses/sio_gpio.h"
#include "buses/smbus_controller.h"
#include "buses/super_io.h"

// C linkage keeps the names unmangled, so the fixture can look them up as plain strings. That
// lookup knows no types: a changed signature here must also be changed in BusFunctions, as the
// compiler does not compare the two.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace smbus = buses::SmbusController;
namespace sio = buses::SuperIo;

// Takes no I/O base, unlike Probe_SmbusExecute, where the test passes the base itself.
PROBE_EXPORT uint32_t Probe_SmbusReadByte(uint8_t device, uint8_t reg) {
  return buses::SmbusReadByte(device, reg);
}
PROBE_EXPORT uint32_t Probe_SmbusWriteByte(uint8_t device, uint8_t reg, uint8_t value) {
  return buses::SmbusWriteByte(device, reg, value);
}
PROBE_EXPORT uint32_t Probe_SmbusExecute(uint16_t base, uint8_t device, uint8_t command,
                                         uint8_t kind, uint8_t count, uint8_t *buffer) {
  return smbus::SmbusExecute(base, device, command, kind, count, buffer);
}
PROBE_EXPORT uint16_t Probe_FindSmbusIoBase() { return smbus::FindSmbusIoBase(); }
// Hands out the address of the kept base, not its value, so a test can both inspect and preset it.
// The pointer dies with the loaded library, and a fresh load has its own variable.
PROBE_EXPORT uint16_t *Probe_SmbusIoBase() { return &smbus::SmbusIoBase; }

PROBE_EXPORT uint8_t Probe_GetRegulatorVariant() { return buses::GetRegulatorVariant(); }
PROBE_EXPORT uint8_t Probe_ResolveRegulatorVariant() { return buses::ResolveRegulatorVariant(); }
PROBE_EXPORT uint8_t Probe_RefreshRegulatorVariant() { return buses::RefreshRegulatorVariant(); }
// An address again, so a test can set the kept variant before calling the functions above and see
// what they leave in it.
PROBE_EXPORT uint8_t *Probe_RegulatorVariant() { return &buses::RegulatorVariant; }
PROBE_EXPORT uint8_t Probe_RegulatorAddress() { return buses::RegulatorAddress(); }

PROBE_EXPORT uint8_t Probe_ReadSioRegister(uint8_t device, uint8_t reg) {
  // Starts at zero so that the result is defined even if the call stores nothing; a test cannot
  // tell that case from a register holding zero.
  uint8_t value = 0;
  sio::ReadSioRegister(device, reg, &value);
  return value;
}
PROBE_EXPORT void Probe_WriteSioRegister(uint8_t device, uint8_t reg, uint8_t value) {
  sio::WriteSioRegister(device, reg, value);
}
PROBE_EXPORT void Probe_SetSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask) {
  sio::SetSioRegisterBits(device, reg, mask);
}
PROBE_EXPORT void Probe_ClearSioRegisterBits(uint8_t device, uint8_t reg, uint8_t mask) {
  sio::ClearSioRegisterBits(device, reg, mask);
}
// Takes the bit and its level separately, where the set and clear wrappers take a mask.
PROBE_EXPORT void Probe_WriteSioRegisterBit(uint8_t device, uint8_t reg, uint8_t bit,
                                            uint8_t level) {
  sio::WriteSioRegisterBit(device, reg, bit, level);
}
PROBE_EXPORT void Probe_ActivateSioDevice(uint8_t device, uint8_t mask) {
  sio::ActivateSioDevice(device, mask);
}
PROBE_EXPORT void Probe_ClearSioDevice0FBit(uint8_t reg, uint8_t bit) {
  sio::ClearSioDevice0FBit(reg, bit);
}
PROBE_EXPORT void Probe_SelectHwmBank(uint8_t bank) {
  // The session is a local object, so it ends when this wrapper returns and none stays open
  // between two calls from a test.
  sio::Session session;
  session.SelectHwmBank(bank);
}
// Passes the caller's pointer and the result straight through, so a test can check both the
// returned status and what was stored.
PROBE_EXPORT uint8_t Probe_ReadHwmRegister(uint8_t bank, uint8_t reg, uint8_t *value) {
  return sio::ReadHwmRegister(bank, reg, value);
}
PROBE_EXPORT void Probe_WriteHwmRegister(uint8_t bank, uint8_t reg, uint8_t value) {
  sio::WriteHwmRegister(bank, reg, value);
}
PROBE_EXPORT uint8_t Probe_ReadSensorWindow(uint8_t offset) {
  return sio::ReadSensorWindow(offset);
}

PROBE_EXPORT void Probe_ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
  OemLib::ConfigSioGpio(pin, inOut, level);
}
// The result is the bool; the device and register come back through the two pointers, which the
// test must supply.
PROBE_EXPORT bool Probe_GetSioGpioDataRegister(uint8_t group, uint8_t *device, uint8_t *reg) {
  return OemLib::GetSioGpioDataRegister(group, device, reg);
}

PROBE_EXPORT uint32_t Probe_PchGpioPadToMmioAddress(uint32_t pad) {
  return buses::PchGpioPadToMmioAddress(pad);
}
PROBE_EXPORT bool Probe_PchGpioGetPadInputState(uint32_t pad) {
  return buses::PchGpioGetPadInputState(pad);
}
PROBE_EXPORT void Probe_PchGpioSetPadOutput(uint32_t pad) { buses::PchGpioSetPadOutput(pad); }
// The level belongs to the input call; the output call above takes the pad alone.
PROBE_EXPORT void Probe_PchGpioSetPadInput(uint32_t pad, uint8_t level) {
  buses::PchGpioSetPadInput(pad, level);
}
PROBE_EXPORT uint8_t Probe_PchGpioGetPadMode(uint32_t pad) { return buses::PchGpioGetPadMode(pad); }

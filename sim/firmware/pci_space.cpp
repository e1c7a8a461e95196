/*
 * Keeps PCI configuration space as ordinary bytes in the board's physical memory, so the accessors
 * here and code that reads the memory window see the same state. A bus is a 1 MiB region that
 * starts as all ones, and a function becomes present when its 4 KiB page is zeroed and given its
 * ids. The class holds no table of its own: what exists is read back from memory.
 */
#include "sim/firmware/pci_space.h"

#include <string>

#include "sim/board.h"
#include "sim/region_image.h"

namespace sim {

PciConfigSpace::PciConfigSpace(Board &board) : board_(board) {
  AddBus(0);
  AddFunction(0, 0, 0, kIntelVendor, kHostBridgeDevice);
  // This must follow AddFunction, which zeroes the page. The subclass at 0x0A stays zero, which
  // under base class 6 means a host bridge.
  Write8(0, 0, 0, 0x0B, 0x06);  // class: bridge, host bridge
  Write32(0, 0, 0, 0x50, kDefaultGgc);
  Write32(0, 0, 0, 0x54, kDefaultDeven);
  AddFunction(0, 2, 0, kIntelVendor, kGraphicsDevice);
  Write8(0, 2, 0, 0x0B, 0x03);  // class: display controller
  board_.memory.AddRegion(kPcrBase, kPcrSize, "pch-private-config");
}

void PciConfigSpace::AddBus(uint8_t bus) {
  // Makes a repeated call harmless: functions already present on the bus keep their contents.
  if (HasBus(bus)) return;
  // Every function absent: all ones, shared by every board until a function is added.
  static const RegionImage *absent = new RegionImage(kBusSize, 0xFF);  // lives with the process
  board_.memory.AddRegion(Address(bus, 0, 0), kBusSize, "pci-bus-" + std::to_string(bus), *absent);
}

bool PciConfigSpace::HasBus(uint8_t bus) const {
  return board_.memory.RegionAt(Address(bus, 0, 0), kBusSize) != nullptr;
}

void PciConfigSpace::AddFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor,
                                 uint16_t deviceId) {
  AddBus(bus);
  // The bus region has to exist before this fill. Adding a function that is already present resets
  // its whole page, so set other registers afterwards.
  board_.memory.Fill(Address(bus, device, function), 0, 0x1000);
  Write16(bus, device, function, 0, vendor);
  Write16(bus, device, function, 2, deviceId);
}

void PciConfigSpace::RemoveFunction(uint8_t bus, uint8_t device, uint8_t function) {
  board_.memory.Fill(Address(bus, device, function), 0xFF, 0x1000);
}

// The accessors share Address, which combines its parts with OR: 0:2.0 at offset 0x0B is
// 0xC001000B. Offsets must stay below 0x1000, or they run into the function bits.
uint8_t PciConfigSpace::Read8(uint8_t bus, uint8_t device, uint8_t function,
                              uint16_t offset) const {
  return board_.memory.Read8(Address(bus, device, function, offset));
}
uint16_t PciConfigSpace::Read16(uint8_t bus, uint8_t device, uint8_t function,
                                uint16_t offset) const {
  return board_.memory.Read16(Address(bus, device, function, offset));
}
uint32_t PciConfigSpace::Read32(uint8_t bus, uint8_t device, uint8_t function,
                                uint16_t offset) const {
  return board_.memory.Read32(Address(bus, device, function, offset));
}
void PciConfigSpace::Write8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                            uint8_t value) {
  board_.memory.Write8(Address(bus, device, function, offset), value);
}
void PciConfigSpace::Write16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                             uint16_t value) {
  board_.memory.Write16(Address(bus, device, function, offset), value);
}
void PciConfigSpace::Write32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset,
                             uint32_t value) {
  board_.memory.Write32(Address(bus, device, function, offset), value);
}

}  // namespace sim

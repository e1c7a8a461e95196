// PCI configuration space behind the fixed memory-mapped window at 0xC0000000, and the
// chipset's private configuration window at 0xE0000000.
#pragma once
#include <cstdint>

namespace sim {

class Board;

class PciConfigSpace {
 public:
  static constexpr uint64_t kBase = 0xC0000000;     // ECAM window, bus << 20 | dev << 15 | fn << 12
  static constexpr uint64_t kBusSize = 0x100000;    // 32 devices x 8 functions x 4 KiB
  static constexpr uint64_t kPcrBase = 0xE0000000;  // chipset private configuration (port << 16)
  static constexpr uint64_t kPcrSize = 0x01000000;

  static constexpr uint16_t kIntelVendor = 0x8086;
  static constexpr uint16_t kHostBridgeDevice = 0x4660;
  static constexpr uint16_t kGraphicsDevice = 0x4680;
  // Host bridge GGC (0x50, bit 1 IVD: IGD VGA disabled) and DEVEN (0x54, bit 4 D2EN).
  static constexpr uint32_t kDefaultGgc = 0x000001C0;    // IVD clear
  static constexpr uint32_t kDefaultDeven = 0x00000019;  // D0EN, D2EN (bit 4) and bit 3

  static constexpr uint64_t Address(uint8_t bus, uint8_t device, uint8_t function,
                                    uint16_t offset = 0) {
    return kBase | (uint64_t{bus} << 20) | (uint64_t{device} << 15) | (uint64_t{function} << 12) |
           offset;
  }

  // Adds bus 0 (absent functions read all ones), the host bridge 0:0.0 and the
  // integrated graphics 0:2.0, and the private configuration window.
  explicit PciConfigSpace(Board &board);

  // Adds the 1 MiB of another bus, all functions absent.
  void AddBus(uint8_t bus);
  bool HasBus(uint8_t bus) const;
  // A present function: configuration space zeroed, vendor and device ids set.
  void AddFunction(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendor,
                   uint16_t deviceId);
  // The function reads all ones again.
  void RemoveFunction(uint8_t bus, uint8_t device, uint8_t function);

  uint8_t Read8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) const;
  uint16_t Read16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) const;
  uint32_t Read32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset) const;
  void Write8(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint8_t value);
  void Write16(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint16_t value);
  void Write32(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t value);

 private:
  Board &board_;
};

}  // namespace sim

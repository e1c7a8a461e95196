// I/O port space: ranges of ports dispatched to device models; unclaimed ports read all ones.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

// A device model on the port bus: state plus read and write handlers.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint32_t Read(uint16_t port, uint8_t width) = 0;
  virtual void Write(uint16_t port, uint32_t value, uint8_t width) = 0;
  // A write with the general registers preloaded (software SMIs); registers
  // may be changed by the device, as a handler may hand values back in them.
  virtual void WriteWithRegisters(uint16_t port, uint32_t value, uint8_t width,
                                  uint32_t registers[7]) {
    (void)registers;
    Write(port, value, width);
  }
  // The device's registers and latches as bytes, for before-and-after comparisons
  // (TakeSnapshot); what the libraries merely pass through is left out. Empty: nothing kept.
  virtual std::vector<uint8_t> State() const { return {}; }
};

class PortBus {
 public:
  void Attach(uint16_t first, uint16_t last, std::shared_ptr<PortDevice> device);
  void Detach(const PortDevice *device);
  PortDevice *DeviceAt(uint16_t port) const;
  // Each attached device once, with the first port of its first range.
  std::vector<std::pair<uint16_t, PortDevice *>> Devices() const;
  void Clear() { ranges_.clear(); }

 private:
  struct Range {
    uint16_t first, last;
    std::shared_ptr<PortDevice> device;
  };
  std::vector<Range> ranges_;  // the latest attachment wins where ranges overlap
};

// A plain latch per port: remembers what was written, reads it back. Handy for
// ports whose only meaning is what the libraries write (POST codes, say).
class LatchPorts : public PortDevice {
 public:
  explicit LatchPorts(uint32_t initial = 0) : initial_(initial) {}
  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  uint32_t Value(uint16_t port) const;
  std::vector<uint8_t> State() const override;

 private:
  uint32_t initial_;
  std::vector<std::pair<uint16_t, uint32_t>> values_;
};

}  // namespace sim

// The POST-code port 0x80: remembers every code written, in order.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/port_bus.h"

namespace sim {

class PostCodePort : public PortDevice {
 public:
  static constexpr uint16_t kPort = 0x80;
  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  std::vector<uint8_t> State() const override;  // the code on display (0xFF before any)

  std::vector<uint8_t> codes;
};

}  // namespace sim

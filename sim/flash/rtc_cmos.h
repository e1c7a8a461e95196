// The RTC CMOS behind index port 0x70 and data port 0x71: its bytes and every byte written, in order.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/port_bus.h"

namespace sim {

class RtcCmos : public PortDevice {
 public:
  static constexpr uint16_t kIndexPort = 0x70;
  static constexpr uint16_t kDataPort = 0x71;
  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  std::vector<uint8_t> State() const override;  // the index register, then the 128 bytes

  std::array<uint8_t, 128> bytes{};
  std::vector<std::pair<uint8_t, uint8_t>> writes;  // index, value

 private:
  uint8_t index_ = 0;
};

}  // namespace sim

#include "sim/flash/rtc_cmos.h"

namespace sim {

uint32_t RtcCmos::Read(uint16_t port, uint8_t) {
  return port == kIndexPort ? index_ : bytes[index_];
}

std::vector<uint8_t> RtcCmos::State() const {
  std::vector<uint8_t> out{index_};
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

void RtcCmos::Write(uint16_t port, uint32_t value, uint8_t) {
  if (port == kIndexPort) {
    index_ = static_cast<uint8_t>(value & 0x7F);  // bit 7 masks NMIs
    return;
  }
  bytes[index_] = static_cast<uint8_t>(value);
  writes.emplace_back(index_, static_cast<uint8_t>(value));
}

}  // namespace sim

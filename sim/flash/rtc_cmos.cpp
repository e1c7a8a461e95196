/*
 * Models an index/data register pair: a write to the index port selects the byte that later
 * data-port accesses reach.
 */
#include "sim/flash/rtc_cmos.h"

#include <algorithm>

namespace sim {

uint32_t RtcCmos::Read(uint16_t port, uint8_t) {
  return port == kIndexPort ? index_ : bytes[index_];
}

std::vector<uint8_t> RtcCmos::State() const {
  std::vector<uint8_t> out(1 + bytes.size());
  out[0] = index_;
  std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
  return out;
}

void RtcCmos::Write(uint16_t port, uint32_t value, uint8_t) {
  if (port == kIndexPort) {
    // The mask also keeps index_ inside the 128-byte array: writing 0x8F selects 0x0F.
    index_ = static_cast<uint8_t>(value & 0x7F);  // bit 7 masks NMIs
    return;
  }
  bytes[index_] = static_cast<uint8_t>(value);
  writes.emplace_back(index_, static_cast<uint8_t>(value));
}

}  // namespace sim

/*
 * Keeps the low byte of each value written in an ever-growing list and answers reads with the
 * newest.
 */
#include "sim/flash/post_code_port.h"

namespace sim {

uint32_t PostCodePort::Read(uint16_t, uint8_t) { return codes.empty() ? 0xFF : codes.back(); }

std::vector<uint8_t> PostCodePort::State() const {
  return {codes.empty() ? uint8_t{0xFF} : codes.back()};
}

void PostCodePort::Write(uint16_t, uint32_t value, uint8_t) {
  codes.push_back(static_cast<uint8_t>(value));
}

}  // namespace sim

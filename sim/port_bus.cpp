#include "sim/port_bus.h"

#include <algorithm>

namespace sim {

void PortBus::Attach(uint16_t first, uint16_t last, std::shared_ptr<PortDevice> device) {
  ranges_.push_back(Range{first, last, std::move(device)});
}

void PortBus::Detach(const PortDevice *device) {
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                               [&](const Range &r) { return r.device.get() == device; }),
                ranges_.end());
}

PortDevice *PortBus::DeviceAt(uint16_t port) const {
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
    if (port >= it->first && port <= it->last) return it->device.get();
  return nullptr;
}

uint32_t LatchPorts::Read(uint16_t port, uint8_t width) {
  uint32_t mask = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return Value(port) & mask;
}

void LatchPorts::Write(uint16_t port, uint32_t value, uint8_t) {
  for (auto &pv : values_)
    if (pv.first == port) {
      pv.second = value;
      return;
    }
  values_.emplace_back(port, value);
}

uint32_t LatchPorts::Value(uint16_t port) const {
  for (const auto &pv : values_)
    if (pv.first == port) return pv.second;
  return initial_;
}

}  // namespace sim

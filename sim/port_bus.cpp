/*
 * Keeps a list of inclusive port ranges, each sharing ownership of its device, and finds a port's
 * device by a linear search. LatchPorts is a device for such a bus that stores the last value
 * written per port.
 */
#include "sim/port_bus.h"

#include <algorithm>

namespace sim {

void PortBus::Attach(uint16_t first, uint16_t last, std::shared_ptr<PortDevice> device) {
  ranges_.push_back(Range{first, last, std::move(device)});
}

void PortBus::Detach(const PortDevice *device) {
  // Drops every range of this device, and the bus's ownership with them. Older ranges they covered
  // answer again.
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(),
                               [&](const Range &r) { return r.device.get() == device; }),
                ranges_.end());
}

PortDevice *PortBus::DeviceAt(uint16_t port) const {
  // Searched from the newest range back, so the first hit is the latest attachment.
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it)
    if (port >= it->first && port <= it->last) return it->device.get();
  return nullptr;
}

std::vector<std::pair<uint16_t, PortDevice *>> PortBus::Devices() const {
  std::vector<std::pair<uint16_t, PortDevice *>> out;
  for (const auto &r : ranges_) {
    bool seen = std::any_of(out.begin(), out.end(),
                            [&](const auto &d) { return d.second == r.device.get(); });
    if (!seen) out.emplace_back(r.first, r.device.get());
  }
  return out;
}

uint32_t LatchPorts::Read(uint16_t port, uint8_t width) {
  // Width 1 gives 0xFF and 2 gives 0xFFFF. Width 4 is a separate case because shifting a 32-bit
  // value by 32 is undefined.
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

std::vector<uint8_t> LatchPorts::State() const {
  // A sorted copy makes the bytes independent of the order in which ports were first written.
  auto sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint8_t> out;
  for (const auto &[port, value] : sorted)
    for (uint32_t word : {uint32_t{port}, value})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
  return out;
}

uint32_t LatchPorts::Value(uint16_t port) const {
  for (const auto &pv : values_)
    if (pv.first == port) return pv.second;
  return initial_;
}

}  // namespace sim

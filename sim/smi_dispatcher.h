// The software SMI command port: each command value goes to the firmware handler registered for it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/port_bus.h"

namespace sim {

class AccessLog;

class SmiDispatcher : public PortDevice {
 public:
  // A handler gets the preloaded registers (all zero for a plain port write)
  // and returns a decoded description of the request for the access log.
  using Handler = std::function<std::string(uint32_t registers[7])>;

  explicit SmiDispatcher(AccessLog &log) : log_(log) {}
  void On(uint8_t command, Handler handler) { handlers_[command] = std::move(handler); }
  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  void WriteWithRegisters(uint16_t port, uint32_t value, uint8_t width,
                          uint32_t registers[7]) override;
  uint8_t LastCommand() const { return last_; }

 private:
  AccessLog &log_;
  std::map<uint8_t, Handler> handlers_;
  uint8_t last_ = 0;
};

}  // namespace sim

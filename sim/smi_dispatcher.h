// The software SMI command port: each command value goes to the firmware handler registered for it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/port_bus.h"

namespace sim {

class AccessLog;
struct Access;

class SmiDispatcher : public PortDevice {
 public:
  // A handler gets the preloaded registers (all zero for a plain port write)
  // and returns a decoded description of the request for the access log.
  using Handler = std::function<std::string(uint32_t registers[7])>;
  // A handler that leaves its request in the log entry as numbers (Access::detail with a
  // decoder), so that nothing is formatted unless the log is read.
  using RecordHandler = std::function<void(uint32_t registers[7], Access &entry)>;

  explicit SmiDispatcher(AccessLog &log) : log_(log) {}
  void On(uint8_t command, Handler handler);
  void OnRecord(uint8_t command, RecordHandler handler) { handlers_[command] = std::move(handler); }
  uint32_t Read(uint16_t port, uint8_t width) override;
  void Write(uint16_t port, uint32_t value, uint8_t width) override;
  void WriteWithRegisters(uint16_t port, uint32_t value, uint8_t width,
                          uint32_t registers[7]) override;

 private:
  AccessLog &log_;
  std::array<RecordHandler, 256> handlers_;
  uint8_t last_ = 0;
};

}  // namespace sim

/*
 * Treats the low byte of a written value as a command, runs its handler and logs the access,
 * handler or not. Both kinds of handler share one table, so a later registration replaces an
 * earlier one.
 */
#include "sim/smi_dispatcher.h"

#include "sim/access_log.h"
#include "sim/board.h"

namespace sim {

void SmiDispatcher::On(uint8_t command, Handler handler) {
  handlers_[command] = [handler = std::move(handler)](uint32_t registers[7], Access &entry) {
    entry.text = handler(registers);
  };
}

uint32_t SmiDispatcher::Read(uint16_t, uint8_t) { return last_; }

void SmiDispatcher::Write(uint16_t port, uint32_t value, uint8_t width) {
  uint32_t registers[7] = {};
  WriteWithRegisters(port, value, width, registers);
}

void SmiDispatcher::WriteWithRegisters(uint16_t port, uint32_t value, uint8_t,
                                       uint32_t registers[7]) {
  last_ = static_cast<uint8_t>(value);
  Access a{Op::Smi};
  a.address = last_;
  a.value = port;
  a.time = board().clock.Now();
  if (handlers_[last_])
    handlers_[last_](registers, a);
  else
    a.text = "no handler";
  // Added last because the handler fills in the entry; whatever the handler logs itself comes
  // before it.
  log_.Add(std::move(a));
}

}  // namespace sim

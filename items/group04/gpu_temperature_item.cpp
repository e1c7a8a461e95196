#include "items/group04/gpu_temperature_item.h"

#include "buses/super_io.h"
#include "firmware/global_lock.h"
#include "items/group04/monitor_source_update.h"

namespace {

// Hardware-monitor bank 0x0C: the two registers that take the GPU's temperature.
constexpr uint8_t kGpuTemperatureBank = 0x0C;
constexpr uint8_t kGpuTemperatureRegisters[] = {0x2F, 0x31};

}  // namespace

void C_GPU_TEMPERATURE_ITEM::SetItem(ItemStatus *status) {
  const uint8_t temperature = static_cast<uint8_t>(status->value);
  firmware::GlobalLockGuard lock;
  if (!lock.held()) return;  // result stays -1
  buses::SuperIo::Session session;
  fans::BeginMonitorSourceUpdate(session);
  for (uint8_t reg : kGpuTemperatureRegisters)
    session.WriteHwmRegister(kGpuTemperatureBank, reg, temperature);
  fans::EndMonitorSourceUpdate(session);
  status->result = RESULT_DONE;
}

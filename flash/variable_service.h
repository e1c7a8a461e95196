// The firmware's variable service (SMI 0xEF): writes one UEFI variable.
#pragma once
#include <stdint.h>

namespace flash {

inline constexpr uint64_t kVariableNotAcknowledged = 0xFFFFFFFFFFFFFFFFull;

// Finds the VariableBufferTable (or allocates the buffers) and maps them; false
// with nothing left behind when a mapping or allocation fails.
bool SetUpVariableService();
void TearDownVariableService();

// 0, a UEFI error status, or all ones when the firmware did not take the call.
// Needs SetUpVariableService.
uint64_t set_firmware_variable(const uint16_t *name, const uint8_t *guid, uint32_t attributes,
                               uint32_t size, const uint8_t *data);

// Sets "FTMActiveFlag" to 1; the outcome is not reported.
void SetFtmActiveFlag();

}  // namespace flash

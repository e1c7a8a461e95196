// The outside low-level I/O driver library: ports, MSRs, physical memory, software SMIs.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "platform/abi_config.h"

#ifndef FERROX_IMPORT
// Defined only when the includer has not set it, so a build can give these declarations another
// linkage.
#define FERROX_IMPORT IMPORTED_FROM_DLL
#endif

C_LINKAGE_BEGIN

FERROX_IMPORT bool FERROX_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t width);
FERROX_IMPORT bool FERROX_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t width);
// ReadMsr and WriteMsr treat value[0] as the low 32 bits and value[1] as the high 32.
FERROX_IMPORT bool FERROX_CALL FERROX_ReadMSR(uint32_t index, uint32_t value[2]);
FERROX_IMPORT bool FERROX_CALL FERROX_WriteMSR(uint32_t index, const uint32_t value[2]);
// The handle stored here goes back to UnmapPhysicalMemory together with the returned address.
FERROX_IMPORT uint8_t *FERROX_CALL MapPhysToLin(uint64_t physical, uint32_t length, void **handle);
FERROX_IMPORT bool FERROX_CALL UnmapPhysicalMemory(void *handle, uint8_t *linear);

// Used by the flash library only.
FERROX_IMPORT bool FERROX_CALL SetPortValReg(uint16_t port, uint32_t value, uint8_t width,
                                             uint32_t registers[7]);
// FreePhysMemory takes the value stored through handle, not the one returned.
FERROX_IMPORT uint64_t FERROX_CALL AllocatePhysMemory(uint32_t size, uint64_t *handle);
FERROX_IMPORT bool FERROX_CALL FreePhysMemory(uint64_t handle);
FERROX_IMPORT void FERROX_CALL SEG32_CALLBACK(uint64_t hook, void *stepRecord);

C_LINKAGE_END

// Operating-system services both libraries call: debug output, time, module lookup, CPUID.
#pragma once
#include <stdint.h>

#include "platform/abi_config.h"

#ifndef SYSTEM_IMPORT
#define SYSTEM_IMPORT IMPORTED_FROM_DLL
#endif

C_LINKAGE_BEGIN

SYSTEM_IMPORT void SYSTEM_CALL OutputDebugStringA(const char *text);
SYSTEM_IMPORT void SYSTEM_CALL Sleep(uint32_t milliseconds);
SYSTEM_IMPORT uint32_t SYSTEM_CALL GetTickCount(void);
SYSTEM_IMPORT void *SYSTEM_CALL LoadLibraryA(const char *name);
SYSTEM_IMPORT void *SYSTEM_CALL GetProcAddress(void *module, const char *name);

// What GetProcAddress(kernel32, "GetSystemFirmwareTable") yields.
typedef uint32_t(SYSTEM_CALL *GetSystemFirmwareTableFn)(uint32_t provider, uint32_t tableId,
                                                         void *buffer, uint32_t size);

#if !defined(_WIN32)
// On Windows the library executes the instruction itself.
SYSTEM_IMPORT void CpuidEx(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
#else
// Defined inside the library (windows/cpuid_instruction.cpp), neither imported nor exported.
void CpuidEx(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
#endif

C_LINKAGE_END

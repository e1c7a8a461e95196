// Calling conventions and linkage of the functions that cross the binary contract.
#pragma once

#if defined(_WIN32)
#define FERROX_CALL __cdecl
#define NARVIL_CALL __cdecl
#define SYSTEM_CALL __stdcall
#define IMPORTED_FROM_DLL __declspec(dllimport)
#define EXPORTED_FROM_DLL __declspec(dllexport)
#else
#define FERROX_CALL
#define NARVIL_CALL
#define SYSTEM_CALL
#define IMPORTED_FROM_DLL
#define EXPORTED_FROM_DLL __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define C_LINKAGE_BEGIN extern "C" {
#define C_LINKAGE_END }
#else
#define C_LINKAGE_BEGIN
#define C_LINKAGE_END
#endif

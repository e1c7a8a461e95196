/* One narrow driver interface with several backends: the simulated board, the Linux
 * provider on a real board, and a replayed recording. Each backend hands out one table of
 * the driver library's and system services' operations; a table is refused when any entry
 * is missing. Hosted code only (tools, providers, tests): the libraries never see it. */
#ifndef FERROX_DRIVER_TABLE_H
#define FERROX_DRIVER_TABLE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FERROX_DRIVER_TABLE_VERSION 1u

typedef struct FerroxDriverTable {
  uint32_t version; /* FERROX_DRIVER_TABLE_VERSION */
  const char *name; /* "sim", "linux", "replay", "record" */
  bool (*GetPortVal)(uint16_t port, uint32_t *value, uint8_t width);
  bool (*SetPortVal)(uint16_t port, uint32_t value, uint8_t width);
  bool (*SetPortValReg)(uint16_t port, uint32_t value, uint8_t width, uint32_t registers[7]);
  bool (*ReadMsr)(uint32_t index, uint32_t value[2]);
  bool (*WriteMsr)(uint32_t index, const uint32_t value[2]);
  uint8_t *(*MapPhysToLin)(uint64_t physical, uint32_t length, void **handle);
  bool (*UnmapPhysicalMemory)(void *handle, uint8_t *linear);
  uint64_t (*AllocatePhysMemory)(uint32_t size, uint64_t *handle);
  bool (*FreePhysMemory)(uint64_t handle);
  void (*Seg32Callback)(uint64_t hook, void *stepRecord);
  void (*OutputDebugStringA)(const char *text);
  void (*Sleep)(uint32_t milliseconds);
  uint32_t (*GetTickCount)(void);
  void *(*LoadLibraryA)(const char *name);
  void *(*GetProcAddress)(void *module, const char *name);
  void (*CpuidEx)(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]);
} FerroxDriverTable;

/* GetProcAddress(kernel32, "GetSystemFirmwareTable") of every backend yields one of these. */
typedef uint32_t (*FerroxFirmwareTableFn)(uint32_t provider, uint32_t tableId, void *buffer,
                                          uint32_t size);

/* The name of the first missing entry, or null when the table is complete. */
static inline const char *FerroxDriverTableMissing(const FerroxDriverTable *t) {
  if (t == 0) return "table";
  if (t->version != FERROX_DRIVER_TABLE_VERSION) return "version";
  if (!t->GetPortVal) return "GetPortVal";
  if (!t->SetPortVal) return "SetPortVal";
  if (!t->SetPortValReg) return "SetPortValReg";
  if (!t->ReadMsr) return "FERROX_ReadMSR";
  if (!t->WriteMsr) return "FERROX_WriteMSR";
  if (!t->MapPhysToLin) return "MapPhysToLin";
  if (!t->UnmapPhysicalMemory) return "UnmapPhysicalMemory";
  if (!t->AllocatePhysMemory) return "AllocatePhysMemory";
  if (!t->FreePhysMemory) return "FreePhysMemory";
  if (!t->Seg32Callback) return "SEG32_CALLBACK";
  if (!t->OutputDebugStringA) return "OutputDebugStringA";
  if (!t->Sleep) return "Sleep";
  if (!t->GetTickCount) return "GetTickCount";
  if (!t->LoadLibraryA) return "LoadLibraryA";
  if (!t->GetProcAddress) return "GetProcAddress";
  if (!t->CpuidEx) return "CpuidEx";
  return 0;
}

#ifdef __cplusplus
}
#endif

#endif

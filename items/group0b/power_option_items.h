// Power-management options kept as single bytes of the processor, chipset and system-agent
// setup variables ("CpuSetup", "PchSetup", "SaSetup"). The firmware's own encodings pass
// through unchanged.
#pragma once
#include <stdint.h>

#include "firmware/nvram_item.h"

// A C_NVRAM_ITEM on "CpuSetup".
class C_CPU_SETUP_ITEM : public C_NVRAM_ITEM {
 public:
  C_CPU_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};

// A C_NVRAM_ITEM on "PchSetup".
class C_PCH_SETUP_ITEM : public C_NVRAM_ITEM {
 public:
  C_PCH_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};

// A C_NVRAM_ITEM on "SaSetup".
class C_SA_SETUP_ITEM : public C_NVRAM_ITEM {
 public:
  C_SA_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize, uint32_t fieldOffset);
};

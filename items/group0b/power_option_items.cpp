/*
 * Binds three item types to one firmware variable each: every constructor fixes the name and GUID
 * and passes the caller's field size and offset on to C_NVRAM_ITEM, whose get and set do all the
 * work.
 */
#include "items/group0b/power_option_items.h"

#include "firmware/firmware_variables.h"

C_CPU_SETUP_ITEM::C_CPU_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                   uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kCpuSetupName.units, firmware::kCpuSetupGuid, fieldSize,
                   fieldOffset) {}

// Name and GUID together identify a UEFI variable, so change them as a pair.
C_PCH_SETUP_ITEM::C_PCH_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                   uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kPchSetupName.units, firmware::kPchSetupGuid, fieldSize,
                   fieldOffset) {}

C_SA_SETUP_ITEM::C_SA_SETUP_ITEM(const ItemDescriptor *descriptor, uint32_t fieldSize,
                                 uint32_t fieldOffset)
    : C_NVRAM_ITEM(descriptor, firmware::kSaSetupName.units, firmware::kSaSetupGuid, fieldSize,
                   fieldOffset) {}

// The four exported calls of the flash library.
#include <stdint.h>

#include "platform/abi_config.h"

extern "C" {
EXPORTED_FROM_DLL uint32_t TELM_check_bios_image(void *, uint64_t, uint32_t) { return 0x80000020; }
EXPORTED_FROM_DLL uint32_t TELM_update_bios_firmware(void *, uint64_t, uint32_t) { return 0x80000020; }
EXPORTED_FROM_DLL uint32_t TELM_get_bios_image(void *, uint32_t *) { return 0x80000020; }
EXPORTED_FROM_DLL uint32_t TELM_check_bios_sw_version(void) { return 1; }
}

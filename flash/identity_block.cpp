// The exported identity block of the flash library, with its initial values.
#include <stdint.h>

#include "platform/abi_config.h"
#include "tarnfeld/flash_library.h"

// Marks each definition below for export, while the extern "C" block keeps the names unmangled so
// that a program can find them by plain name.
#define TELM_DATA EXPORTED_FROM_DLL

extern "C" {
TELM_DATA char TELM_mb[20] = "KESTA-Q710R-LX-M2";
TELM_DATA char TELM_customer[8] = "ZORV";
TELM_DATA char TELM_major_version[4] = "20";
TELM_DATA char TELM_minor_version[4] = "14";
TELM_DATA uint32_t TELM_hardware_compatible_version = 1;
TELM_DATA char TELM_date[12] = "10/17/2022";
TELM_DATA uint32_t TELM_flash_size = 0x01000000;
TELM_DATA uint32_t TELM_caller_id = 0xFFFFFFFF;
TELM_DATA uint32_t TELM_systemflag = 6;
TELM_DATA char TELM_Model_String[20] = "KESTA Q710R-LX M2";
TELM_DATA uint32_t TELM_pmbase = 0x1800;
TELM_DATA uint32_t TELM_A_S5_Pkg = 7;
TELM_DATA uint32_t TELM_logo = 1;
TELM_DATA uint32_t TELM_product = 0;
TELM_DATA uint32_t TELM_boot_block_version = 0;
// A check call leaves its block total here. The update subtracts the areas it skips and sets it to
// 0 at the end.
TELM_DATA uint32_t TELM_block_count = 0;
TELM_DATA char TELM_message[128] = "";
}

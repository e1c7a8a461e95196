// A stand-in flash library for the tool tests: its update call waits at a gate, a FIFO named
// by GATED_LIBRARY_GATE, until the test lets it go, then answers GATED_LIBRARY_RESULT (0 by
// default), so that the test can signal the tool while the flash is being written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tarnfeld/flash_library.h"

extern "C" {
char TELM_mb[20] = "GATED-TEST-LIBRARY";
char TELM_customer[8] = "TEST";
char TELM_major_version[4] = "1";
char TELM_minor_version[4] = "0";
uint32_t TELM_hardware_compatible_version = 1;
char TELM_date[12] = "01/01/2026";
uint32_t TELM_flash_size = TELM_FLASH_SIZE;
uint32_t TELM_caller_id = 0xFFFFFFFF;
uint32_t TELM_systemflag = 0;
char TELM_Model_String[20] = "GATED TEST LIBRARY";
uint32_t TELM_pmbase = 0;
uint32_t TELM_A_S5_Pkg = 0;
uint32_t TELM_logo = 0;
uint32_t TELM_product = 0;
uint32_t TELM_boot_block_version = 0;
uint32_t TELM_block_count = 0;
char TELM_message[128] = "";

uint32_t TELM_check_bios_sw_version(void) { return 1; }

uint32_t TELM_check_bios_image(void *, uint64_t, uint32_t) {
  std::strcpy(TELM_message, "Image validation sucessfully completed. ");
  return 0;
}

uint32_t TELM_update_bios_firmware(void *, uint64_t, uint32_t) {
  // Polled: a call blocked in the system would, under ThreadSanitizer, see no signal until
  // it returned.
  const char *gate = std::getenv("GATED_LIBRARY_GATE");
  if (const int fd = gate ? ::open(gate, O_RDONLY | O_NONBLOCK) : -1; fd >= 0) {
    char byte;
    while (::read(fd, &byte, 1) != 1) {
      const timespec pause{0, 1000000};
      ::nanosleep(&pause, nullptr);
    }
    ::close(fd);
  }
  const char *result = std::getenv("GATED_LIBRARY_RESULT");
  const uint32_t code = result ? static_cast<uint32_t>(std::strtoul(result, nullptr, 0)) : 0;
  std::strcpy(TELM_message, code ? "Flash write failed." : "BIOS update successfully completed. ");
  return code;
}

uint32_t TELM_get_bios_image(void *, uint32_t *) { return TELM_RESULT_BACKUP_REFUSED; }
}

/* The flash library's binary interface for flash-tool authors: the exported calls and
 * identity block, result codes, flag bits, caller ids, the step record handed to the
 * notification hook, and the capsule layout. Compiles as C (C11 or later) and as C++;
 * freestanding (only <stdint.h>). */
#ifndef TARNFELD_FLASH_LIBRARY_H
#define TARNFELD_FLASH_LIBRARY_H
#include <stdint.h>

/* Result codes of TELM_check_bios_image, TELM_update_bios_firmware and
 * TELM_get_bios_image; TELM_message holds the matching text. */
#define TELM_RESULT_SUCCESS 0x00000000u
#define TELM_RESULT_WRONG_PROJECT 0x80000001u   /* installed firmware: other project code */
#define TELM_RESULT_WRONG_MODEL 0x80000002u     /* installed firmware: other model identifier */
#define TELM_RESULT_WRONG_CUSTOMER 0x80000004u  /* installed firmware: other customer */
#define TELM_RESULT_IMAGE_OUTDATED 0x80000005u  /* installed firmware: version byte above 1 */
#define TELM_RESULT_LAYOUT_MISMATCH 0x80000009u /* partial update: a firmware volume is missing */
#define TELM_RESULT_NO_BOOT_BLOCK 0x80000010u   /* no "$BOOTEFI$" in the top 1 MiB of the flash */
#define TELM_RESULT_SETUP_FAILED 0x80000020u    /* a mapping or physical allocation failed */
#define TELM_RESULT_BAD_BUFFER_SIZE 0x80000021u /* read-back buffer smaller than 16 MiB */
#define TELM_RESULT_CALLER_REFUSED 0x80000022u  /* check call refused for this caller id */
#define TELM_RESULT_FLASH_WRITE_FAILED 0x80000023u /* the firmware failed an erase or write */
#define TELM_RESULT_BAD_CAPSULE_HEADER 0x80001000u /* capsule header not recognised */
#define TELM_RESULT_SECURE_LOAD_FAILED 0x80001001u /* capsule size wrong, or upload refused */
#define TELM_RESULT_SECURITY_FAILED 0x80001002u    /* no secure flashing, or verification refused */
#define TELM_RESULT_BACKUP_REFUSED 0x80001004u     /* read-back refused: secure flashing enforced */

/* Bits of the flags word of the check and update calls; all others have no effect. */
#define UPDATE_FLAG_NO_BOARD_CHECK 0x00000008u
#define UPDATE_FLAG_LOCAL_WRITE 0x00000010u
#define UPDATE_FLAG_PARTIAL 0x00000100u
#define UPDATE_FLAG_REPLACE_RECORD_BLOCK 0x00000400u
#define UPDATE_FLAG_CLEAR_NVRAM 0x00000800u
#define UPDATE_FLAG_REPLACE_BSA 0x00001000u
#define UPDATE_FLAG_NO_LAYOUT_CHECK 0x00002000u
#define UPDATE_FLAG_SET_FTM 0x00008000u
/* Opt-in: every range the update writes (areas, NVRAM halves, record block or store) writes
 * only its 4 KiB blocks whose bytes differ from the installed flash, each erased and written;
 * a range without such a block is left alone (no POST code) and the erase-only pass over the
 * NVRAM area is left out, since the NVRAM area is written after it anyway. The check counts
 * the same blocks. Without this bit the flash commands are those of a whole-area update. */
#define UPDATE_FLAG_CHANGED_BLOCKS_ONLY 0x00010000u
/* Opt-in, for finishing an interrupted update: where the installed flash holds no "$BOOTEFI$"
 * block in its top 1 MiB (an update cut or failed while writing that block, or one that moves
 * it, erased the old one before writing the new), the board tests read the capsule image's
 * block instead, with the same rules; where the installed block is there, this bit changes
 * nothing. Without it a flash without the block is refused with TELM_RESULT_NO_BOOT_BLOCK. */
#define UPDATE_FLAG_REPAIR_IDENTITY 0x00020000u
/* Set by TELM_check_bios_image itself; a tool does not pass it. */
#define UPDATE_FLAG_CHECK_ONLY 0x80000000u

/* Caller ids a tool writes into TELM_caller_id (only the low 16 bits count). Any id
 * with high byte 0x01 but 0x0101 lets the library write the flash itself; the others
 * the check call accepts leave the writing to the tool; every other id is refused. */
#define TELM_CALLER_ID_LIBRARY_WRITES 0x0100u
#define TELM_CALLER_ID_0101 0x0101u
#define TELM_CALLER_ID_0200 0x0200u
#define TELM_CALLER_ID_0202 0x0202u
#define TELM_CALLER_ID_2101 0x2101u
#define TELM_CALLER_ID_0300 0x0300u /* the update call verifies in mode 4 */
#define TELM_CALLER_ID_INITIAL 0xFFFFFFFFu

static inline uint32_t TELM_Load32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Capsule file: a UEFI capsule header, then the 16 MiB flash image. */
#define TELM_FLASH_SIZE 0x01000000u
#define TELM_CAPSULE_HEADER_SIZE 0x1000u
#define TELM_CAPSULE_SIZE 0x1001000u /* header plus image: the only size accepted */
/* {4A3CA68B-7723-48FB-803D-578CC1FEC44D} in its stored byte order. */
#define TELM_CAPSULE_GUID_BYTES \
  { 0x8B, 0xA6, 0x3C, 0x4A, 0x23, 0x77, 0xFB, 0x48, 0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D }
/* Byte offsets of the header fields the library reads (little-endian). */
#define TELM_CAPSULE_GUID_AT 0x00u         /* 16 bytes */
#define TELM_CAPSULE_HEADER_SIZE_AT 0x10u  /* 32-bit, must be TELM_CAPSULE_HEADER_SIZE */
#define TELM_CAPSULE_FLAGS_AT 0x14u        /* 32-bit, not read */
#define TELM_CAPSULE_IMAGE_SIZE_AT 0x18u   /* 32-bit, must be TELM_CAPSULE_SIZE */
#define TELM_CAPSULE_IMAGE_OFFSET_AT 0x1Cu /* 16-bit, where the flash image starts */

static inline void TELM_Store32(uint8_t *p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
  p[2] = (uint8_t)(value >> 16);
  p[3] = (uint8_t)(value >> 24);
}

/* Writes the capsule header the library accepts over the first TELM_CAPSULE_HEADER_SIZE
 * bytes of capsule (the rest of the header zero); the 16 MiB image goes right after it. */
static inline void TELM_WriteCapsuleHeader(void *capsule) {
  static const uint8_t guid[16] = TELM_CAPSULE_GUID_BYTES;
  uint8_t *c = (uint8_t *)capsule;
  uint32_t i;
  for (i = 0; i < TELM_CAPSULE_HEADER_SIZE; ++i) c[i] = 0;
  for (i = 0; i < 16; ++i) c[TELM_CAPSULE_GUID_AT + i] = guid[i];
  TELM_Store32(c + TELM_CAPSULE_HEADER_SIZE_AT, TELM_CAPSULE_HEADER_SIZE);
  TELM_Store32(c + TELM_CAPSULE_IMAGE_SIZE_AT, TELM_CAPSULE_SIZE);
  c[TELM_CAPSULE_IMAGE_OFFSET_AT] = (uint8_t)TELM_CAPSULE_HEADER_SIZE;
  c[TELM_CAPSULE_IMAGE_OFFSET_AT + 1] = (uint8_t)(TELM_CAPSULE_HEADER_SIZE >> 8);
}

/* The step record handed to the notification hook (through the driver library's
 * SEG32_CALLBACK) after each flash step: 17 bytes, little-endian. */
#define TELM_STEP_RECORD_SIZE 17u
#define TELM_STEP_DATA_BUFFER_AT 0x00u /* set by begin and end */
#define TELM_STEP_OFFSET_AT 0x04u      /* set by erase and write */
#define TELM_STEP_LENGTH_AT 0x08u      /* set by erase and write */
#define TELM_STEP_CHECKSUM_AT 0x0Cu    /* write: ones' complement of the 32-bit word sum */
#define TELM_STEP_COMMAND_AT 0x10u
/* No flash step has run in this load yet: the record starts zeroed, so the per-area notices of
 * a check before any update carry this command. */
#define TELM_STEP_NONE 0x00u
#define TELM_STEP_BEGIN 0x20u
#define TELM_STEP_ERASE 0x22u
#define TELM_STEP_WRITE 0x23u
#define TELM_STEP_END 0x24u

/* A decoded step record; a field a step does not set keeps an earlier step's value. */
typedef struct FlashStepRecord {
  uint32_t dataBuffer; /* physical address of the flash data buffer */
  uint32_t offset;     /* flash offset of the block */
  uint32_t length;     /* length of the block in bytes */
  uint32_t checksum;
  uint8_t command; /* TELM_STEP_BEGIN, _ERASE, _WRITE or _END; TELM_STEP_NONE before any */
} FlashStepRecord;

/* record: the TELM_STEP_RECORD_SIZE bytes the hook was handed. */
static inline FlashStepRecord TELM_DecodeStepRecord(const void *record) {
  const uint8_t *r = (const uint8_t *)record;
  FlashStepRecord step;
  step.dataBuffer = TELM_Load32(r + TELM_STEP_DATA_BUFFER_AT);
  step.offset = TELM_Load32(r + TELM_STEP_OFFSET_AT);
  step.length = TELM_Load32(r + TELM_STEP_LENGTH_AT);
  step.checksum = TELM_Load32(r + TELM_STEP_CHECKSUM_AT);
  step.command = r[TELM_STEP_COMMAND_AT];
  return step;
}

#ifdef __cplusplus
extern "C" {
#endif

/* The exported calls. capsule: the whole capsule file in memory (TELM_CAPSULE_SIZE
 * bytes, which the library writes into); hook: 0 for no step notifications. */
uint32_t TELM_check_bios_image(void *capsule, uint64_t hook, uint32_t flags);
uint32_t TELM_update_bios_firmware(void *capsule, uint64_t hook, uint32_t flags);
/* buffer: at least 16 MiB; *length: its size on entry, TELM_FLASH_SIZE after success. */
uint32_t TELM_get_bios_image(void *buffer, uint32_t *length);
uint32_t TELM_check_bios_sw_version(void); /* returns 1 */

/* The same calls as a tool that loads the library at run time holds them. */
typedef uint32_t (*TELM_ImageCall)(void *capsule, uint64_t hook, uint32_t flags);
typedef uint32_t (*TELM_ReadCall)(void *buffer, uint32_t *length);

/* The identity block. Texts are NUL-padded to their width, not always terminated. */
extern char TELM_mb[20];
extern char TELM_customer[8];
extern char TELM_major_version[4];
extern char TELM_minor_version[4];
extern uint32_t TELM_hardware_compatible_version;
extern char TELM_date[12];
extern uint32_t TELM_flash_size;
extern uint32_t TELM_caller_id; /* written by the tool before a check or update call */
extern uint32_t TELM_systemflag;
extern char TELM_Model_String[20];
extern uint32_t TELM_pmbase;
extern uint32_t TELM_A_S5_Pkg;
extern uint32_t TELM_logo;
extern uint32_t TELM_product;
extern uint32_t TELM_boot_block_version;
extern uint32_t TELM_block_count; /* counted up by a check, down by the update */
extern char TELM_message[128];

#ifdef __cplusplus
}
#endif

#endif /* TARNFELD_FLASH_LIBRARY_H */

/* The public headers as a C flash tool or host includes them: strict C, nothing hosted. */
#include "brellis/item_model.h"
#include "tarnfeld/flash_library.h"

uint32_t PublicHeadersCompileAsC(const ItemStatus *status, const void *stepRecord) {
  uint8_t capsule[TELM_CAPSULE_HEADER_SIZE];
  FlashStepRecord step = TELM_DecodeStepRecord(stepRecord);
  TELM_WriteCapsuleHeader(capsule);
  switch (step.command) {
    case TELM_STEP_WRITE:
      return TELM_RESULT_SUCCESS;
    default:
      break;
  }
  return status->result == RESULT_DONE ? capsule[TELM_CAPSULE_IMAGE_OFFSET_AT + 1]
                                       : UPDATE_FLAG_CHECK_ONLY;
}

/*
 * Uses a Message value as an index into one table of texts and copies the chosen text into the
 * exported TELM_message buffer. Enum and table must keep the same order and length, since the
 * index is not checked.
 */
#include "flash/messages.h"

#include <stdint.h>

#include "platform/memory_helpers.h"
#include "tarnfeld/flash_library.h"

namespace flash {
namespace {

// Indexed by Message.
const char *const kMessageTexts[] = {
    "Driver shell error.",
    "Image integrity check failed.",
    "The file format is not correct. Ensure that the filename extension is .CAP.",
    "Failed to securely load BIOS.",
    "Security verification failed.",
    "Image outdated. ",
    "BIOS update successfully completed. ",
    "Image validation sucessfully completed. ",
    "Incorrect bios size in DMI.",
    "BIOS backup is not supported due to security policy.",
    "Image read successfully completed.",
    "Flash write failed.",
};

}  // namespace

void StoreMessage(Message message) {
  const char *text = kMessageTexts[static_cast<uint32_t>(message)];
  uint32_t length = platform::StrLength(text) + 1;
  // The limit is 128 bytes including the terminator, so a text may have at most 127 characters to
  // arrive complete.
  if (length > sizeof TELM_message) length = sizeof TELM_message;
  platform::MemCopy(TELM_message, text, length);
}

}  // namespace flash

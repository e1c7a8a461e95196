// Merges the installed record store into the new image: every installed record stays, "SICF" comes from the image.
#pragma once
#include <stdint.h>

namespace flash {

// image: the 16 MiB flash image inside the caller's capsule. False, with the
// image untouched, when the image has no "SICF" record or the scratch buffer
// cannot be had; then the store is not written.
bool MergeRecordStore(uint8_t *image);

}  // namespace flash

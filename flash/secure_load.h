// The firmware's secure-load interface: capability query, capsule upload and verification.
#pragma once
#include <stdint.h>

namespace flash {

// Whether the firmware enforces secure flashing; asked once per load.
bool SecureFlashingReported();
// Hands the capsule to the firmware in 64 KiB chunks; false at the first refused chunk.
bool UploadCapsule(const uint8_t *capsule, uint32_t size);
// Has the firmware verify the uploaded capsule, in mode 4 when the flags word
// has UPDATE_FLAG_LOCAL_WRITE, else in mode 2.
bool VerifyCapsule(uint32_t flags, uint32_t size);

}  // namespace flash

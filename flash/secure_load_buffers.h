// The FlashBufferTable and the four secure-load buffers: set up once per load, kept until unload.
#pragma once
#include <stdint.h>

#include "flash/phys_buffer.h"

namespace flash {

struct SecureLoadBuffers {
  PhysBuffer capability;      // 512 bytes
  PhysBuffer loadRequest;     // SecureLoadRequest, 256 bytes
  PhysBuffer imageWindow;     // 64 KiB
  PhysBuffer verifyRequest;   // SecureVerifyRequest, 256 bytes
};

// Looks the FlashBufferTable up and maps the secure-load buffers, unless an
// earlier call already did; false when a mapping or allocation failed, in
// which case nothing is kept and the next call tries again.
bool SetUpSecureLoadBuffers();
bool SecureLoadBuffersReady();
// Gives the buffers and the FlashBufferTable mapping back, as if they had never been set
// up: a call whose own setup fails after it made them leaves nothing of them behind.
void ReleaseSecureLoadBuffers();
SecureLoadBuffers &SecureLoad();

// The FlashBufferTable the firmware announced under "QBFH", if it did.
bool HaveFlashBufferTable();
uint32_t FlashBufferTableWord(uint32_t index);

}  // namespace flash

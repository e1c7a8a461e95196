#include "flash/flash_transport.h"

#include "flash/messages.h"
#include "flash/result_codes.h"
#include "flash/secure_load_buffers.h"

namespace flash {
namespace {

PhysBuffer g_installedFlash;
PhysBuffer g_topWindow;
PhysBuffer g_dataBuffer;
PhysBuffer g_request;

void ReleaseCallBuffers() {
  ReleaseBuffer(g_request);
  ReleaseBuffer(g_dataBuffer);
  ReleaseBuffer(g_topWindow);
  ReleaseBuffer(g_installedFlash);
}

// secureLoadMade: whether this call set the secure-load buffers up (the first of the load,
// or the first after one that failed), so that a failure gives them back too.
bool SetUp(bool &secureLoadMade) {
  UseFirmwareBuffer(g_installedFlash, kFlashBase, kFlashSize);
  if (!MapBuffer(g_installedFlash)) return false;
  UseFirmwareBuffer(g_topWindow, kTopWindowBase, kTopWindowSize);
  if (!MapBuffer(g_topWindow)) return false;
  secureLoadMade = !SecureLoadBuffersReady();
  if (!SetUpSecureLoadBuffers()) return false;
  if (HaveFlashBufferTable()) {
    UseFirmwareBuffer(g_dataBuffer, FlashBufferTableWord(2), kFlashDataBufferSize);
    UseFirmwareBuffer(g_request, FlashBufferTableWord(3), kFlashRequestSize);
  } else if (!AllocateBuffer(g_dataBuffer, kFlashDataBufferSize) ||
             !AllocateBuffer(g_request, kFlashRequestSize)) {
    return false;
  }
  return MapBuffer(g_dataBuffer) && MapBuffer(g_request);
}

}  // namespace

uint32_t flash_setup() {
  StoreMessage(Message::DriverShellError);
  bool secureLoadMade = false;
  if (SetUp(secureLoadMade)) return RESULT_SUCCESS;
  ReleaseCallBuffers();
  // Kept until unload only once a setup has succeeded with them.
  if (secureLoadMade) ReleaseSecureLoadBuffers();
  return RESULT_SETUP_FAILED;
}

void flash_teardown() { ReleaseCallBuffers(); }

const uint8_t *InstalledFlash() { return g_installedFlash.linear; }

const uint8_t *TopWindow() { return g_topWindow.linear; }

const uint8_t *InstalledAt(uint32_t flashOffset) {
  if (flashOffset >= kTopWindowFlashOffset) return TopWindow() + (flashOffset - kTopWindowFlashOffset);
  return InstalledFlash() + flashOffset;
}

PhysBuffer &FlashDataBuffer() { return g_dataBuffer; }

PhysBuffer &FlashRequestBlock() { return g_request; }

}  // namespace flash

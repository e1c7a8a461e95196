/*
 * Talks to the firmware through shared buffers: a request is filled in, an SMI is raised with its
 * physical address, and the answer is read from the same memory. The buffers must be set up before
 * any of these calls, and an upload comes before its verification.
 */
#include "flash/secure_load.h"

#include "flash/secure_load_buffers.h"
#include "flash/software_smi.h"
#include "flash/update_flags.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

constexpr uint8_t kSmiSecureLoad = 0x1D;
constexpr uint8_t kSmiCapability = 0x1E;
constexpr uint8_t kSmiSecureVerify = 0x1F;

constexpr uint32_t kCapabilityClearSize = 259;
constexpr uint32_t kChunkSize = 0x10000;
constexpr uint32_t kVerifyClearSize = 34;
constexpr uint8_t kVerifyValue = 7;

bool g_capabilityAsked = false;
bool g_secureFlashing = false;

}  // namespace

bool SecureFlashingReported() {
  if (g_capabilityAsked) return g_secureFlashing;
  // The answer is kept from the first call on, even a false one given because the buffers were not
  // ready, so setup has to come first.
  g_capabilityAsked = true;
  if (!SecureLoadBuffersReady()) return g_secureFlashing = false;
  PhysBuffer &capability = SecureLoad().capability;
  platform::MemFill(capability.linear, 0, kCapabilityClearSize);
  RaiseSmiWithAddress(kSmiCapability, capability.physical);
  g_secureFlashing = capability.linear[0] != 0 && capability.linear[1] != 0;
  return g_secureFlashing;
}

bool UploadCapsule(const uint8_t *capsule, uint32_t size) {
  SecureLoadBuffers &buffers = SecureLoad();
  uint8_t *request = buffers.loadRequest.linear;
  for (uint32_t offset = 0; offset < size; offset += kChunkSize) {
    // The last chunk carries the remainder: a size of 0x28000 goes out as 0x10000, 0x10000 and
    // 0x8000.
    uint32_t chunk = size - offset < kChunkSize ? size - offset : kChunkSize;
    platform::StoreLe32(request + 0x00, buffers.imageWindow.Low32());
    platform::StoreLe32(request + 0x04, buffers.imageWindow.High32());
    platform::StoreLe32(request + 0x08, offset);
    platform::StoreLe32(request + 0x0C, chunk);
    // Preset to refused, so only a 0 written by the firmware lets the next chunk go.
    request[0x10] = 1;
    platform::MemCopy(buffers.imageWindow.linear, capsule + offset, chunk);
    RaiseSmiWithAddress(kSmiSecureLoad, buffers.loadRequest.physical);
    if (request[0x10] != 0) return false;
  }
  return true;
}

bool VerifyCapsule(uint32_t flags, uint32_t size) {
  PhysBuffer &verify = SecureLoad().verifyRequest;
  uint8_t *request = verify.linear;
  platform::MemFill(request, 0, kVerifyClearSize);
  request[0x00] = (flags & UPDATE_FLAG_LOCAL_WRITE) != 0 ? 4 : 2;
  // The fields are packed without alignment: this word fills bytes 1 to 4, and the size fills 0x15
  // to 0x18.
  platform::StoreLe32(request + 0x01, kVerifyValue);
  platform::StoreLe32(request + 0x15, size);
  RaiseSmiWithAddress(kSmiSecureVerify, verify.physical);
  return request[0x1D] == 0;
}

}  // namespace flash

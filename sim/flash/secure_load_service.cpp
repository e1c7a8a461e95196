#include "sim/flash/secure_load_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board.h"

namespace sim {

SecureLoadService::SecureLoadService(Board &board) : capsule(kCapsuleSize, 0), board_(board) {
  board_.smi->On(0x1E, [this](uint32_t r[7]) { return Capability(r); });
  board_.smi->On(0x1D, [this](uint32_t r[7]) { return Load(r); });
  board_.smi->On(0x1F, [this](uint32_t r[7]) { return Verify(r); });
}

uint64_t SecureLoadService::Address(const uint32_t registers[7]) {
  return static_cast<uint64_t>(registers[1]) | (static_cast<uint64_t>(registers[2]) << 32);
}

std::string SecureLoadService::Capability(uint32_t registers[7]) {
  uint8_t *buffer = board_.memory.At(Address(registers), 2);
  if (!buffer) return "secure-load capability: no buffer";
  ++capabilityQueries;
  buffer[0] = config.capability[0];
  buffer[1] = config.capability[1];
  char text[64];
  std::snprintf(text, sizeof text, "secure-load capability %02X %02X", buffer[0], buffer[1]);
  return text;
}

std::string SecureLoadService::Load(uint32_t registers[7]) {
  uint8_t *request = board_.memory.At(Address(registers), 17);
  if (!request) return "secure load: no request";
  Upload upload{};
  std::memcpy(&upload.window, request, 8);
  std::memcpy(&upload.offset, request + 8, 4);
  std::memcpy(&upload.length, request + 12, 4);
  upload.statusIn = request[16];
  const uint8_t *window = board_.memory.At(upload.window, upload.length);
  bool fits = upload.length <= 0x10000 && upload.offset <= kCapsuleSize &&
              upload.length <= kCapsuleSize - upload.offset && window != nullptr;
  bool refused = config.refuseChunk && *config.refuseChunk == uploads.size() + 1;
  upload.accepted = fits && !refused;
  if (upload.accepted) std::memcpy(capsule.data() + upload.offset, window, upload.length);
  request[16] = upload.accepted ? 0 : 1;
  uploads.push_back(upload);
  char text[96];
  std::snprintf(text, sizeof text, "secure load chunk %zu: offset 0x%07X length 0x%05X %s",
                uploads.size(), upload.offset, upload.length, upload.accepted ? "accepted" : "refused");
  return text;
}

std::string SecureLoadService::Verify(uint32_t registers[7]) {
  uint8_t *request = board_.memory.At(Address(registers), 0x1E);
  if (!request) return "secure verify: no request";
  Verification v{};
  v.mode = request[0];
  std::memcpy(&v.value, request + 0x01, 4);
  std::memcpy(&v.size, request + 0x15, 4);
  v.verified = !config.refuseVerification;
  request[0x1D] = v.verified ? 0 : 1;
  verifications.push_back(v);
  char text[96];
  std::snprintf(text, sizeof text, "secure verify mode %u value %u size 0x%X %s", v.mode, v.value,
                v.size, v.verified ? "verified" : "refused");
  return text;
}

}  // namespace sim

#include "sim/flash/secure_load_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board.h"
#include "sim/flash/default_image.h"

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
                uploads.size(), upload.offset, upload.length,
                upload.accepted ? "accepted" : "refused");
  return text;
}

std::string SecureLoadService::Verify(uint32_t registers[7]) {
  uint8_t *request = board_.memory.At(Address(registers), 0x1E);
  if (!request) return "secure verify: no request";
  Verification v{};
  v.mode = request[0];
  std::memcpy(&v.value, request + 0x01, 4);
  std::memcpy(&v.size, request + 0x15, 4);
  v.refusal = config.refuseVerification ? "refused by the board set-up" : "";
  if (v.refusal.empty() && !config.acceptAnything) v.refusal = JudgeUploadedCapsule();
  v.verified = v.refusal.empty();
  request[0x1D] = v.verified ? 0 : 1;
  verifications.push_back(v);
  char text[160];
  std::snprintf(text, sizeof text, "secure verify mode %u value %u size 0x%X %s%s%s", v.mode,
                v.value, v.size, v.verified ? "verified" : "refused", v.verified ? "" : ": ",
                v.refusal.c_str());
  return text;
}

namespace {

// This board's identity, as its boot block carries it.
constexpr char kBootMarker[] = "$BOOTEFI$";
constexpr char kModel[] = "KESTA-Q710R-LX-M2";
constexpr char kCustomer[] = "ZORV";
constexpr char kProject[] = "K3068";
constexpr uint32_t kTopMegabyte = 0xF00000;

uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool HasIdentity(const uint8_t *image) {
  const uint8_t *top = image + kTopMegabyte;
  const uint32_t span = flash_layout::kImageSize - kTopMegabyte;
  for (uint32_t at = 0; at + 0x6A + 5 <= span; ++at) {
    if (std::memcmp(top + at, kBootMarker, 9) != 0) continue;
    return std::memcmp(top + at + 0x0E, kModel, sizeof kModel) == 0 &&
           std::memcmp(top + at + 0x4A, kCustomer, sizeof kCustomer) == 0 &&
           std::memcmp(top + at + 0x6A, kProject, 5) == 0;
  }
  return false;
}

// Signature, a header length that fits the header's fixed part, and a volume
// length that covers the header and stays inside the flash.
bool WellFormedVolume(const uint8_t *image, uint32_t at) {
  const uint8_t *fv = image + at;
  if (std::memcmp(fv + flash_layout::kVolumeSignatureOffset, "_FVH", 4) != 0) return false;
  uint16_t headerLength = static_cast<uint16_t>(fv[0x30] | (fv[0x31] << 8));
  uint64_t length = Load32(fv + 0x20) | (static_cast<uint64_t>(Load32(fv + 0x24)) << 32);
  return headerLength >= 0x38 && length >= headerLength && length <= flash_layout::kImageSize - at;
}

}  // namespace

std::string SecureLoadService::JudgeUploadedCapsule() const {
  uint16_t imageOffset = static_cast<uint16_t>(capsule[0x1C] | (capsule[0x1D] << 8));
  if (imageOffset > kCapsuleSize - flash_layout::kImageSize) return "image offset past the capsule";
  const uint8_t *image = capsule.data() + imageOffset;
  if (!HasIdentity(image)) return "no identity block of this board in the top megabyte";
  for (uint32_t volume : flash_layout::kVolumes) {
    if (!WellFormedVolume(image, volume)) {
      char text[64];
      std::snprintf(text, sizeof text, "no well-formed firmware volume at 0x%06X", volume);
      return text;
    }
  }
  return "";
}

}  // namespace sim

#include "sim/flash/secure_load_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board.h"
#include "sim/flash/default_image.h"

namespace sim {
namespace {

enum class Kind : uint8_t { Capability, Load, Verify };
enum SecureLoadDetailFlag : uint8_t { kNoBuffer = 1, kGood = 2 };

// detail[0] = kind; the rest as each request names it.
void DecodeSecureLoad(const Access &a, std::string &out) {
  char text[96];
  bool good = a.detailFlags & kGood;
  switch (static_cast<Kind>(a.detail[0])) {
    case Kind::Capability:
      if (a.detailFlags & kNoBuffer)
        std::snprintf(text, sizeof text, "secure-load capability: no buffer");
      else
        std::snprintf(text, sizeof text, "secure-load capability %02X %02X",
                      static_cast<unsigned>(a.detail[1] & 0xFF),
                      static_cast<unsigned>(a.detail[1] >> 8 & 0xFF));
      break;
    case Kind::Load:
      if (a.detailFlags & kNoBuffer)
        std::snprintf(text, sizeof text, "secure load: no request");
      else
        std::snprintf(text, sizeof text, "secure load chunk %llu: offset 0x%07X length 0x%05X %s",
                      static_cast<unsigned long long>(a.detail[1]),
                      static_cast<unsigned>(a.detail[2]), static_cast<unsigned>(a.detail[3]),
                      good ? "accepted" : "refused");
      break;
    case Kind::Verify:
      if (a.detailFlags & kNoBuffer)
        std::snprintf(text, sizeof text, "secure verify: no request");
      else
        std::snprintf(text, sizeof text, "secure verify mode %u value %u size 0x%X %s%s",
                      static_cast<unsigned>(a.detail[1]), static_cast<unsigned>(a.detail[2]),
                      static_cast<unsigned>(a.detail[3]), good ? "verified" : "refused",
                      good ? "" : ": ");
      // a.text carries the refusal reason, which is empty after a successful verification, so the
      // colon is printed only when a reason follows.
      out = text + a.text;
      return;
  }
  out = text;
}

}  // namespace

SecureLoadService::SecureLoadService(Board &board) : board_(board) {
  board_.smi->OnRecord(0x1E, [this](uint32_t r[7], Access &e) { Capability(r, e); });
  board_.smi->OnRecord(0x1D, [this](uint32_t r[7], Access &e) { Load(r, e); });
  board_.smi->OnRecord(0x1F, [this](uint32_t r[7], Access &e) { Verify(r, e); });
  board_.recordDroppers.push_back([this] {
    uploads.clear();
    verifications.clear();
  });
}

// Register 1 is the low half and register 2 the high half: 0x00001000 and 0x00000001 give
// 0x100001000.
uint64_t SecureLoadService::Address(const uint32_t registers[7]) {
  return static_cast<uint64_t>(registers[1]) | (static_cast<uint64_t>(registers[2]) << 32);
}

void SecureLoadService::Capability(uint32_t registers[7], Access &entry) {
  entry.decode = DecodeSecureLoad;
  entry.detail[0] = static_cast<uint64_t>(Kind::Capability);
  uint8_t *buffer = board_.memory.At(Address(registers), 2);
  if (!buffer) {
    entry.detailFlags = kNoBuffer;
    return;
  }
  // Only answered queries are counted; one whose two-byte buffer is not in memory has already
  // returned.
  ++capabilityQueries;
  buffer[0] = config.capability[0];
  buffer[1] = config.capability[1];
  // The first byte goes into the low half, which the decoder prints first: {1, 2} is stored as
  // 0x0201 and shown as "01 02".
  entry.detail[1] = buffer[0] | buffer[1] << 8;
}

void SecureLoadService::Load(uint32_t registers[7], Access &entry) {
  entry.decode = DecodeSecureLoad;
  entry.detail[0] = static_cast<uint64_t>(Kind::Load);
  // The 17 bytes are the window address (0-7), offset (8-11), length (12-15) and status (16).
  uint8_t *request = board_.memory.At(Address(registers), 17);
  if (!request) {
    entry.detailFlags = kNoBuffer;
    return;
  }
  Upload upload{};
  std::memcpy(&upload.window, request, 8);
  std::memcpy(&upload.offset, request + 8, 4);
  std::memcpy(&upload.length, request + 12, 4);
  upload.statusIn = request[16];
  const uint8_t *window = board_.memory.At(upload.window, upload.length);
  // The offset is checked before it is subtracted, so the difference cannot wrap. At offset
  // 0x1000000 there is room for 0x1000 bytes, and a length of 0x1001 is refused.
  bool fits = upload.length <= 0x10000 && upload.offset <= kCapsuleSize &&
              upload.length <= kCapsuleSize - upload.offset && window != nullptr;
  // Refused chunks are recorded in uploads too, so the number counts every chunk with a readable
  // request, not just the accepted ones.
  bool refused = config.refuseChunk && *config.refuseChunk == uploads.size() + 1;
  upload.accepted = fits && !refused;
  if (upload.accepted) {
    // Taken on the first chunk: a board that never sees an upload never pays for it.
    if (capsule.empty()) capsule = PageBuffer(kCapsuleSize);
    std::memcpy(capsule.data() + upload.offset, window, upload.length);
  }
  request[16] = upload.accepted ? 0 : 1;
  uploads.push_back(upload);
  entry.detailFlags = upload.accepted ? kGood : 0;
  // Read after the push, so the logged number starts at 1, as refuseChunk does.
  entry.detail[1] = uploads.size();
  entry.detail[2] = upload.offset;
  entry.detail[3] = upload.length;
}

void SecureLoadService::Verify(uint32_t registers[7], Access &entry) {
  entry.decode = DecodeSecureLoad;
  entry.detail[0] = static_cast<uint64_t>(Kind::Verify);
  // 0x1E bytes reach exactly to the status byte at 0x1D, which is written below.
  uint8_t *request = board_.memory.At(Address(registers), 0x1E);
  if (!request) {
    entry.detailFlags = kNoBuffer;
    return;
  }
  Verification v{};
  v.mode = request[0];
  std::memcpy(&v.value, request + 0x01, 4);
  std::memcpy(&v.size, request + 0x15, 4);
  // refuseVerification wins over acceptAnything: the capsule is judged only while no refusal is
  // set, and an empty refusal means verified.
  v.refusal = config.refuseVerification ? "refused by the board set-up" : "";
  if (v.refusal.empty() && !config.acceptAnything) v.refusal = JudgeUploadedCapsule();
  v.verified = v.refusal.empty();
  request[0x1D] = v.verified ? 0 : 1;
  verifications.push_back(v);
  entry.detailFlags = v.verified ? kGood : 0;
  entry.detail[1] = v.mode;
  entry.detail[2] = v.value;
  entry.detail[3] = v.size;
  entry.text = v.refusal;  // one verification per update: its reason may stay text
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
  // The first marker that leaves the whole block inside the top megabyte decides.
  const uint8_t *end = top + span - (0x6A + 5) + 1;  // past the last start that may match
  const uint8_t *at = top;
  // Jumps from one '$' to the next. The bound on end keeps the field comparisons after the loop
  // inside the image.
  while (at < end) {
    at = static_cast<const uint8_t *>(std::memchr(at, kBootMarker[0], end - at));
    if (at == nullptr || std::memcmp(at, kBootMarker, 9) == 0) break;
    ++at;
  }
  // sizeof includes the terminating zero, so model and customer must end right there; the project
  // is matched on its five characters alone, whatever follows them.
  return at != nullptr && at < end && std::memcmp(at + 0x0E, kModel, sizeof kModel) == 0 &&
         std::memcmp(at + 0x4A, kCustomer, sizeof kCustomer) == 0 &&
         std::memcmp(at + 0x6A, kProject, 5) == 0;
}

// Signature, a header length that fits the header's fixed part, and a volume
// length that covers the header and stays inside the flash.
bool WellFormedVolume(const uint8_t *image, uint32_t at) {
  const uint8_t *fv = image + at;
  if (std::memcmp(fv + flash_layout::kVolumeSignatureOffset, "_FVH", 4) != 0) return false;
  uint16_t headerLength = static_cast<uint16_t>(fv[0x30] | (fv[0x31] << 8));
  uint64_t length = Load32(fv + 0x20) | (static_cast<uint64_t>(Load32(fv + 0x24)) << 32);
  // The limit is the room left after the volume's start. A nonzero high half makes the length at
  // least 4 GiB, which fails here.
  return headerLength >= 0x38 && length >= headerLength && length <= flash_layout::kImageSize - at;
}

}  // namespace

std::string SecureLoadService::JudgeUploadedCapsule() const {
  // Nothing uploaded yet reads as an all-zero capsule: no identity block.
  if (capsule.empty()) return "no identity block of this board in the top megabyte";
  uint16_t imageOffset = static_cast<uint16_t>(capsule[0x1C] | (capsule[0x1D] << 8));
  // Guarantees a whole flash image after the offset, so the checks below can index it without
  // further bounds tests.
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

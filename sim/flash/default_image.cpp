#include "sim/flash/default_image.h"

#include <cstring>

#include "sim/page_buffer.h"
#include "sim/region_image.h"

namespace sim {
namespace {

// Selects the writer in GenerateImage; a new kind needs a case in the switch there, or its table
// rows write nothing.
enum class Piece : uint8_t { Pattern, Volume, BsaBlock, BootBlock, RecordStore };

// One row of the table. BootBlock and RecordStore ignore length and seed, because their writers
// have fixed sizes.
struct ImagePiece {
  Piece kind;
  uint32_t offset;
  uint32_t length;  // pattern bytes, volume length
  // Picks the byte sequence for Pattern and BsaBlock; different values keep the areas
  // distinguishable.
  uint32_t seed;
};

// Everything the default image holds; the rest of the flash is erased.
constexpr ImagePiece kPieces[] = {
    {Piece::Pattern, 0x000000, 0x1000, 0x01},  // descriptor region, never written
    {Piece::Pattern, 0x100000, 0x4000, 0x02},  // below the written part
    {Piece::Volume, 0x500000, 0x30000, 0},     // NVRAM, lower half
    {Piece::Pattern, 0x500100, 0x2000, 0x03},
    {Piece::Pattern, 0x530000, 0x2000, 0x04},  // NVRAM, upper half
    {Piece::Pattern, 0x560000, 0x0800, 0x05},  // record block ahead of the store
    {Piece::RecordStore, flash_layout::kRecordStore, flash_layout::kRecordStoreSize, 0},
    {Piece::Pattern, 0x570000, 0x1000, 0x06},  // never written
    {Piece::Pattern, 0x590000, 0x8000, 0x07},  // area 4
    {Piece::Volume, 0x690000, 0x40000, 0},     // "BSA_" area
    {Piece::Pattern, 0x690100, 0x2000, 0x08},
    {Piece::BsaBlock, flash_layout::kBsaBlock, flash_layout::kBsaDataLength, 0x09},
    {Piece::Volume, 0x6D0000, 0x5F0000, 0},  // area 8
    {Piece::Pattern, 0x6D0100, 0x8000, 0x0A},
    {Piece::Pattern, 0x900000, 0x4000, 0x0B},
    {Piece::Pattern, 0xCC0000, 0x2000, 0x0C},  // area 5
    {Piece::Volume, 0xCD0000, 0xC0000, 0},     // area 3
    {Piece::Pattern, 0xCD0100, 0x4000, 0x0D},
    {Piece::Pattern, 0xD90000, 0x8000, 0x0E},  // area 2
    {Piece::Volume, 0xF00000, 0x100000, 0},    // area 1, the top MiB
    {Piece::Pattern, 0xF00100, 0x8000, 0x0F},
    {Piece::BootBlock, flash_layout::kBootBlock, 0x70, 0},
    {Piece::Pattern, 0xFFF000, 0x1000, 0x10},  // reset vector page
};

// Writes little-endian whatever the host's byte order. The caller must make sure that four bytes
// fit, as nothing is checked here.
void Put32(std::vector<uint8_t> &image, uint32_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies exactly length bytes. Callers pass the string length alone for a bare signature, or one
// more to include the terminating zero.
void PutText(std::vector<uint8_t> &image, uint32_t at, const char *text, size_t length) {
  std::memcpy(image.data() + at, text, length);
}

// Deterministic bytes that look like code or data; never all 0xFF.
void Pattern(std::vector<uint8_t> &image, uint32_t at, uint32_t length, uint32_t seed) {
  uint32_t x = 0x9E3779B9u * seed + 1;
  for (uint32_t i = 0; i < length; ++i) {
    x = x * 1664525u + 1013904223u;
    uint8_t byte = static_cast<uint8_t>(x >> 24);
    // 0xFF is how erased flash reads, so it is replaced and no patterned byte can be mistaken for
    // an erased one.
    image[at + i] = byte == 0xFF ? 0x00 : byte;
  }
}

// A firmware volume header: zero vector, file-system GUID, length, "_FVH", block map.
void Volume(std::vector<uint8_t> &image, uint32_t at, uint32_t length) {
  std::memset(image.data() + at, 0, 0x48);
  static const uint8_t kFileSystemGuid[16] = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                              0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
  std::memcpy(image.data() + at + 0x10, kFileSystemGuid, 16);
  Put32(image, at + 0x20, length);
  PutText(image, at + flash_layout::kVolumeSignatureOffset, "_FVH", 4);
  Put32(image, at + 0x2C, 0x0004FEFF);  // attributes
  image[at + 0x30] = 0x48;              // header length
  image[at + 0x37] = 2;                 // revision
  Put32(image, at + 0x38, length / 0x1000);
  Put32(image, at + 0x3C, 0x1000);
}

// The stored length counts the data only, not the 8 bytes of signature and length before it. With
// 0x40 bytes of data the block takes up 0x48.
void BsaBlock(std::vector<uint8_t> &image, uint32_t at, uint32_t length, uint32_t seed) {
  PutText(image, at, "BSA_", 4);
  Put32(image, at + 4, length);
  Pattern(image, at + 8, length, seed);
}

void BootBlock(std::vector<uint8_t> &image, uint32_t at) {
  std::memset(image.data() + at, 0, 0x70);
  PutText(image, at, "$BOOTEFI$", 9);
  image[at + 0x0B] = 1;  // version byte
  // The count of 18 is 17 characters and the terminating zero; the two shorter texts below are
  // terminated in the same way.
  PutText(image, at + 0x0E, "KESTA-Q710R-LX-M2", 18);
  PutText(image, at + 0x4A, "ZORV", 5);
  PutText(image, at + 0x6A, "K3068", 5);
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> bytes) { return bytes; }

}  // namespace

// Returns a fresh list each time, so a caller can change records and pass them to WriteRecordStore
// without affecting the default image.
std::vector<StoreRecord> DefaultRecords() {
  return {
      {"MACA", Bytes({0x00, 0x1B, 0x21, 0x4A, 0x6C, 0x02})},
      {"SICF", Bytes({0x53, 0x49, 0x01, 0x00, 0x10, 0x20, 0x30, 0x40, 0x5A, 0xA5, 0x00, 0x01,
                      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D})},
      {"SNUM", Bytes({'K', 'Q', '7', '1', '0', '-', '0', '0', '4', '2', '1', '7', '3'})},
      {"UUID", Bytes({0x5B, 0x1E, 0x9C, 0x2D, 0x44, 0x0A, 0x4F, 0x31, 0x8A, 0x70, 0x12, 0x34, 0x56,
                      0x78, 0x9A, 0xBC})},
  };
}

void WriteRecordStore(std::vector<uint8_t> &image, uint32_t at,
                      const std::vector<StoreRecord> &records) {
  std::memset(image.data() + at, 0xFF, flash_layout::kRecordStoreSize);
  PutText(image, at, "$RST", 4);
  Put32(image, at + 4, 0x00010000);  // store version
  uint32_t offset = 8;
  for (const StoreRecord &record : records) {
    uint32_t padded = (static_cast<uint32_t>(record.data.size()) + 3) & ~3u;
    if (offset + 8 + padded > flash_layout::kRecordStoreSize) break;
    PutText(image, at + offset, record.tag.c_str(), 4);
    Put32(image, at + offset + 4, static_cast<uint32_t>(record.data.size()));
    std::memset(image.data() + at + offset + 8, 0, padded);
    std::memcpy(image.data() + at + offset + 8, record.data.data(), record.data.size());
    offset += 8 + padded;
  }
}

namespace {

std::vector<uint8_t> GenerateImage() {
  std::vector<uint8_t> image;
  image.reserve(flash_layout::kImageSize);
  AdviseLargePages(image.data(), flash_layout::kImageSize);
  image.assign(flash_layout::kImageSize, 0xFF);
  for (const ImagePiece &piece : kPieces) {
    switch (piece.kind) {
      case Piece::Pattern:
        Pattern(image, piece.offset, piece.length, piece.seed);
        break;
      case Piece::Volume:
        Volume(image, piece.offset, piece.length);
        break;
      case Piece::BsaBlock:
        BsaBlock(image, piece.offset, piece.length, piece.seed);
        break;
      case Piece::BootBlock:
        BootBlock(image, piece.offset);
        break;
      case Piece::RecordStore:
        WriteRecordStore(image, piece.offset, DefaultRecords());
        break;
    }
  }
  return image;
}

}  // namespace

// The local static is initialised once, even when several threads make the first call together.
const std::vector<uint8_t> &DefaultFlashImage() {
  static const std::vector<uint8_t> image = GenerateImage();
  return image;
}

const RegionImage &DefaultFlashRegionImage() {
  static const RegionImage *image = new RegionImage(DefaultFlashImage());  // lives with the process
  return *image;
}

}  // namespace sim

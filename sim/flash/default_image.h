// The firmware image this board ships with, generated from a small table so that it is
// deterministic.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class RegionImage;

namespace flash_layout {
inline constexpr uint32_t kImageSize = 0x01000000;
inline constexpr uint32_t kBootBlock = 0xF40000;  // "$BOOTEFI$", in the top MiB
inline constexpr uint32_t kVolumes[] = {0x500000, 0x690000, 0x6D0000, 0xF00000, 0xCD0000};
inline constexpr uint32_t kVolumeSignatureOffset = 0x28;  // "_FVH"
inline constexpr uint32_t kBsaArea = 0x690000;
inline constexpr uint32_t kBsaAreaSize = 0x40000;
inline constexpr uint32_t kBsaBlock = 0x698000;  // "BSA_", length, data
inline constexpr uint32_t kBsaDataLength = 0x40;
inline constexpr uint32_t kRecordStore = 0x564000;
inline constexpr uint32_t kRecordStoreSize = 0x4000;
}  // namespace flash_layout

struct StoreRecord {
  std::string tag;  // four characters
  std::vector<uint8_t> data;
};

// The records of the default record store, in order ("SICF" among them).
std::vector<StoreRecord> DefaultRecords();
// Writes a record store (8-byte header, records, erased rest) at `at`.
void WriteRecordStore(std::vector<uint8_t> &image, uint32_t at,
                      const std::vector<StoreRecord> &records);

// Generated once per process; every board installs a copy.
const std::vector<uint8_t> &DefaultFlashImage();
// The same bytes as the image every board's flash starts as a copy-on-write view of.
const RegionImage &DefaultFlashRegionImage();

}  // namespace sim

#include "flash/record_store.h"

#include "flash/flash_plan.h"
#include "flash/flash_transport.h"
#include "flash/phys_buffer.h"
#include "platform/memory_helpers.h"

namespace flash {
namespace {

constexpr uint32_t kStoreSize = 0x4000;
constexpr uint32_t kStoreHeaderSize = 8;
constexpr uint32_t kRecordHeaderSize = 8;  // tag and data length
constexpr uint32_t kEndTag = 0xFFFFFFFF;
constexpr uint32_t kSicfTag = 0x46434953;  // "SICF"

struct Record {
  uint32_t offset;  // from the start of the store
  uint32_t size;    // header and padded data
  uint32_t tag;
};

// Walks a store record by record. A record that would run past the store ends
// the walk and is not returned; the length arithmetic is 64-bit, so no length
// can wrap around into the store.
class RecordWalk {
 public:
  explicit RecordWalk(const uint8_t *store) : store_(store) {}
  bool Next(Record &record) {
    if (done_ || kStoreSize - offset_ < kRecordHeaderSize) return false;
    uint32_t tag = platform::LoadLe32(store_ + offset_);
    if (tag == kEndTag) return false;
    uint64_t dataLength = platform::LoadLe32(store_ + offset_ + 4);
    uint64_t size = kRecordHeaderSize + ((dataLength + 3) & ~uint64_t{3});
    if (size > kStoreSize - offset_) {
      done_ = true;
      return false;
    }
    record = Record{offset_, static_cast<uint32_t>(size), tag};
    offset_ += static_cast<uint32_t>(size);
    return true;
  }

 private:
  const uint8_t *store_;
  uint32_t offset_ = kStoreHeaderSize;
  bool done_ = false;
};

// Appends a record to the scratch buffer if it fits there.
void Append(uint8_t *scratch, uint32_t &used, const uint8_t *store, const Record &record) {
  if (record.size > kStoreSize - used) return;
  platform::MemCopy(scratch + used, store + record.offset, record.size);
  used += record.size;
}

}  // namespace

bool MergeRecordStore(uint8_t *image) {
  uint8_t *imageStore = image + kRecordStore.offset;
  const uint8_t *installedStore = InstalledAt(kRecordStore.offset);

  Record sicf{};
  bool found = false;
  RecordWalk imageWalk(imageStore);
  for (Record record{}; !found && imageWalk.Next(record);)
    if (record.tag == kSicfTag) {
      sicf = record;
      found = true;
    }
  if (!found) return false;

  PhysBuffer scratch;
  if (!AllocateBuffer(scratch, kStoreSize) || !MapBuffer(scratch)) {
    ReleaseBuffer(scratch);
    return false;
  }
  uint8_t *merged = scratch.linear;
  platform::MemFill(merged, 0xFF, kStoreSize);
  platform::MemCopy(merged, installedStore, kStoreHeaderSize);
  uint32_t used = kStoreHeaderSize;
  RecordWalk installedWalk(installedStore);
  for (Record record{}; installedWalk.Next(record);)
    if (record.tag != kSicfTag) Append(merged, used, installedStore, record);
  Append(merged, used, imageStore, sicf);

  platform::MemCopy(imageStore, merged, kStoreSize);
  ReleaseBuffer(scratch);
  return true;
}

}  // namespace flash

// Physical address space: regions with contiguous backing, mappings with a ledger, mapping faults.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class RegionImage;

class PhysicalMemory {
 public:
  struct Region {
    uint64_t base = 0;
    uint64_t size = 0;
    std::string name;
    uint8_t *host = nullptr;  // the simulator's own view of the backing
    int fd = -1;              // backing object, so that mappings alias it
    // Requests the libraries and the firmware pass through (a mailbox, request blocks, the
    // allocation pool): what it holds is traffic, not device state, so state copies skip it.
    bool traffic = false;
    // Seeded from a process-wide image: the board's view is a private copy-on-write mapping
    // of it, between two guard pages, and mappings are windows into that view.
    bool copyOnWrite = false;
    void *reservation = nullptr;  // the view and its guard pages (copy-on-write regions)
    size_t reservationSize = 0;
  };
  struct Mapping {
    uint64_t handle = 0;
    uint64_t physical = 0;
    uint32_t length = 0;
    uint8_t *linear = nullptr;
    void *reservation = nullptr;  // pages reserved for the mapping and its guard page
    size_t reservationSize = 0;
    const Region *region = nullptr;  // the view's region, where it starts, and its pages
    uint64_t pageOffset = 0;
    uint64_t span = 0;
  };

  PhysicalMemory() = default;
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory &) = delete;
  PhysicalMemory &operator=(const PhysicalMemory &) = delete;

  // Adds a zero-filled region; regions must not overlap.
  Region &AddRegion(uint64_t base, uint64_t size, std::string name);
  // Adds a region that starts as a copy of the image (at least `size` bytes); it costs
  // nothing until written, and then only the pages written.
  Region &AddRegion(uint64_t base, uint64_t size, std::string name, const RegionImage &image);
  const Region *RegionAt(uint64_t physical, uint64_t length = 1) const;
  const std::vector<std::unique_ptr<Region>> &Regions() const { return regions_; }

  // The simulator's access to physical memory; null unless the whole range lies in one region.
  uint8_t *At(uint64_t physical, uint64_t length = 1) const;
  uint8_t Read8(uint64_t physical) const { return *Must(physical, 1); }
  uint16_t Read16(uint64_t physical) const;
  uint32_t Read32(uint64_t physical) const;
  void Write8(uint64_t physical, uint8_t value) { *Must(physical, 1) = value; }
  void Write16(uint64_t physical, uint16_t value);
  void Write32(uint64_t physical, uint32_t value);
  void WriteBytes(uint64_t physical, const void *data, size_t length);
  std::vector<uint8_t> ReadBytes(uint64_t physical, size_t length) const;
  void Fill(uint64_t physical, uint8_t value, size_t length);

  // What MapPhysToLin does: null when the range is not inside one region or a fault is set.
  // Each mapping is its own view of the backing, followed by an inaccessible guard
  // page, so a read past the mapped pages faults and an unmapped pointer is dead. In a
  // copy-on-write region a mapping is a window into the board's view, which has guard
  // pages only at the region's two ends. An unmapped view is kept inaccessible for a later
  // mapping of the same pages, which costs two protection changes instead of building and
  // tearing down a view and faulting its pages in again.
  uint8_t *Map(uint64_t physical, uint32_t length, uint64_t &handle);
  bool Unmap(uint64_t handle, const uint8_t *linear);
  const std::map<uint64_t, Mapping> &LiveMappings() const { return live_; }
  uint64_t MappingsMade() const { return attempts_; }

  // Fault injection: the n-th map attempt from now (1 = the next one) fails,
  // or every attempt whose range starts at the address.
  void FailMappingNumber(uint64_t n) { failNumber_ = attempts_ + n; }
  void FailMappingAt(uint64_t physical) { failAt_.push_back(physical); }
  void ClearFaults();

  void Reset();

 private:
  // A view no mapping uses, inaccessible until a mapping of the same pages takes it.
  struct SpareView {
    const Region *region;
    uint64_t pageOffset;
    uint64_t span;
    void *reservation;
    size_t reservationSize;
  };
  static constexpr size_t kSpareViews = 16;

  uint8_t *Must(uint64_t physical, uint64_t length) const;
  Region &Insert(uint64_t base, uint64_t size, std::string name);
  void *TakeSpareView(const Region *region, uint64_t pageOffset, uint64_t span);
  void KeepSpareView(const Mapping &mapping);
  void DropSpareViews();
  std::vector<std::unique_ptr<Region>> regions_;
  std::map<uint64_t, Mapping> live_;
  std::vector<SpareView> spare_;
  uint64_t nextHandle_ = 0x1000;
  uint64_t attempts_ = 0;
  std::optional<uint64_t> failNumber_;
  std::vector<uint64_t> failAt_;
};

}  // namespace sim

/*
 * Simulates physical memory as separate regions, each backed by host memory that the accessors
 * reach directly through At or Must. Map gives callers a view with a handle, which Unmap takes
 * back together with the pointer. On Linux a plain region is a shared memory object, so its views
 * and its host pointer show the same bytes, while an image region is one private copy-on-write
 * mapping. Closed views and dropped backings are kept for reuse, and Reset has to take them down
 * in order.
 */
#include "sim/physical_memory.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "sim/region_image.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace sim {
namespace {

#if defined(__linux__)
// Zeroes [from, to) of a backing object. Only the parts that hold data are touched (holes
// read as zero already); small parts are cleared in place, so that pages a board will write
// again stay allocated and mapped, large ones are given back.
bool ZeroBacking(int fd, uint8_t *host, uint64_t from, uint64_t to) {
  // Up to 1 MiB of data is cleared with memset; a longer run has its whole pages punched out.
  constexpr uint64_t kClearInPlace = 1 << 20;
  uint64_t at = from;
  while (at < to) {
    off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) return errno == ENXIO;  // no data past `at`
    if (static_cast<uint64_t>(data) >= to) return true;
    // The end of the object counts as a hole, so a run of data has an end even when it fills the
    // object.
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) return false;
    uint64_t start = static_cast<uint64_t>(data);
    uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(hole), to);
    // Only whole pages are punched. With 4 KiB pages, data from 0x1800 to 0x301400 is punched from
    // 0x2000 to 0x301000, and the 0x800 bytes before and 0x400 bytes after are cleared by hand.
    uint64_t punchFrom = RoundUp(start), punchTo = end & ~(kPage - 1);
    if (end - start > kClearInPlace && punchFrom < punchTo) {
      if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(punchFrom),
                    static_cast<off_t>(punchTo - punchFrom)) != 0)
        return false;
      std::memset(host + start, 0, punchFrom - start);
      std::memset(host + punchTo, 0, end - punchTo);
    } else {
      std::memset(host + start, 0, end - start);
    }
    at = end;
  }
  return true;
}

// Backing objects of regions a board has dropped, emptied and kept for the next board of
// the same size: a fresh board then costs one hole punch per region instead of creating,
// sizing, mapping, unmapping and closing an object.
struct Backing {
  int fd;
  uint8_t *host;
};

class BackingPool {
 public:
  static BackingPool &Instance() {
    // Because the pool is not destroyed at exit, a PhysicalMemory torn down by a static destructor
    // can still give its backings back.
    static BackingPool *pool = new BackingPool;  // lives with the process
    return *pool;
  }
  // On success the caller owns the descriptor and the mapping, and the contents are zero because
  // Give emptied them.
  bool Take(uint64_t size, Backing &out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(size);
    if (it == kept_.end()) return false;
    out = it->second;
    kept_.erase(it);
    return true;
  }
  // An object that cannot be emptied is not kept.
  void Give(uint64_t size, Backing backing) {
    // Emptied before taking the lock, so clearing a large object does not hold up other threads;
    // nobody else can reach it yet.
    bool emptied = ZeroBacking(backing.fd, backing.host, 0, size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (emptied && kept_.count(size) < kKeptPerSize) {
      kept_.emplace(size, backing);
      return;
    }
    munmap(backing.host, size);
    close(backing.fd);
  }

 private:
  static constexpr size_t kKeptPerSize = 4;
  std::mutex mutex_;
  std::multimap<uint64_t, Backing> kept_;
};
#endif

}  // namespace

PhysicalMemory::~PhysicalMemory() { Reset(); }

// Ranges are half-open, so neighbours may touch: a region may start at 0x2000 where another ends.
// Each Region is allocated on its own, so its address stays valid when the vector grows, which
// mappings and returned references rely on.
PhysicalMemory::Region &PhysicalMemory::Insert(uint64_t base, uint64_t size, std::string name) {
  for (const auto &r : regions_)
    if (base < r->base + r->size && r->base < base + size)
      throw std::invalid_argument("physical region " + name + " overlaps " + r->name);
  auto region = std::make_unique<Region>();
  region->base = base;
  region->size = size;
  region->name = std::move(name);
  regions_.push_back(std::move(region));
  return *regions_.back();
}

PhysicalMemory::Region &PhysicalMemory::AddRegion(uint64_t base, uint64_t size, std::string name,
                                                  const RegionImage &image) {
  uint64_t backing = RoundUp(size);
  if (image.Size() < backing) throw std::invalid_argument("region image too small for " + name);
  Region &region = Insert(base, size, std::move(name));
  region.copyOnWrite = true;
#if defined(__linux__)
  // One inaccessible page on each side of the view turns an access just outside the backing into a
  // fault.
  size_t reservationSize = backing + 2 * kPage;
  void *reservation = mmap(nullptr, reservationSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reservation == MAP_FAILED) {
    regions_.pop_back();
    throw std::runtime_error("cannot reserve a view for " + region.name);
  }
  // A private mapping keeps a board's writes to itself: a written page is copied, and the image
  // stays unchanged for other users.
  void *view = mmap(static_cast<uint8_t *>(reservation) + kPage, backing, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_FIXED, image.Fd(), 0);
  // Removes the region again, so that Reset does not find an entry without a mapping.
  if (view == MAP_FAILED) {
    munmap(reservation, reservationSize);
    regions_.pop_back();
    throw std::runtime_error("cannot map the image of a region");
  }
  region.reservation = reservation;
  region.reservationSize = reservationSize;
  region.host = static_cast<uint8_t *>(view);
#else
  region.host = new uint8_t[backing];
  std::memcpy(region.host, image.Bytes(), backing);
#endif
  return region;
}

PhysicalMemory::Region &PhysicalMemory::AddRegion(uint64_t base, uint64_t size, std::string name) {
  Region &r = Insert(base, size, std::move(name));
  Region *region = &r;
  uint64_t backing = RoundUp(size);
#if defined(__linux__)
  // A kept backing is already zeroed, so it serves like a new one; it must match the rounded size
  // exactly.
  if (Backing kept; BackingPool::Instance().Take(backing, kept)) {
    region->fd = kept.fd;
    region->host = kept.host;
    return *region;
  }
  region->fd = memfd_create(region->name.c_str(), MFD_CLOEXEC);
  void *host = MAP_FAILED;
  // A new object extended by ftruncate reads as zero. The mapping is shared so that views made by
  // Map from the same descriptor see each write.
  if (region->fd >= 0 && ftruncate(region->fd, static_cast<off_t>(backing)) == 0)
    host = mmap(nullptr, backing, PROT_READ | PROT_WRITE, MAP_SHARED, region->fd, 0);
  if (host == MAP_FAILED) {
    if (region->fd >= 0) close(region->fd);
    // Copied first, because pop_back destroys the Region that owns the name.
    std::string name = region->name;
    regions_.pop_back();
    throw std::runtime_error("cannot create backing for " + name);
  }
  region->host = static_cast<uint8_t *>(host);
#else
  region->host = new uint8_t[backing]();
#endif
  return *region;
}

// The whole range must lie in one region; a range running across two adjacent regions is not
// found. The comparisons subtract instead of adding, so large addresses cannot wrap. In a region
// at 0x20000000 of size 0x4000000, two bytes at 0x23FFFFFF fail, since 0x3FFFFFF exceeds
// 0x3FFFFFE.
const PhysicalMemory::Region *PhysicalMemory::RegionAt(uint64_t physical, uint64_t length) const {
  for (const auto &r : regions_)
    if (physical >= r->base && length <= r->size && physical - r->base <= r->size - length)
      return r.get();
  return nullptr;
}

uint8_t *PhysicalMemory::At(uint64_t physical, uint64_t length) const {
  const Region *r = RegionAt(physical, length);
  return r ? r->host + (physical - r->base) : nullptr;
}

// Like At, but throws when the range is not backed. The typed and bulk accessors go through here,
// so a bad address surfaces as an exception instead of a null pointer.
uint8_t *PhysicalMemory::Must(uint64_t physical, uint64_t length) const {
  uint8_t *p = At(physical, length);
  if (!p) throw std::out_of_range("no simulated memory at physical address");
  return p;
}

uint16_t PhysicalMemory::Read16(uint64_t physical) const {
  uint16_t v;
  std::memcpy(&v, Must(physical, 2), 2);
  return v;
}

uint32_t PhysicalMemory::Read32(uint64_t physical) const {
  uint32_t v;
  std::memcpy(&v, Must(physical, 4), 4);
  return v;
}

void PhysicalMemory::Write16(uint64_t physical, uint16_t value) {
  std::memcpy(Must(physical, 2), &value, 2);
}

void PhysicalMemory::Write32(uint64_t physical, uint32_t value) {
  std::memcpy(Must(physical, 4), &value, 4);
}

void PhysicalMemory::WriteBytes(uint64_t physical, const void *data, size_t length) {
  // With length zero the address is not checked at all, so an empty write to an unmapped address
  // is accepted.
  if (length) std::memcpy(Must(physical, length), data, length);
}

std::vector<uint8_t> PhysicalMemory::ReadBytes(uint64_t physical, size_t length) const {
  std::vector<uint8_t> out(length);
  if (length) std::memcpy(out.data(), Must(physical, length), length);
  return out;
}

void PhysicalMemory::Fill(uint64_t physical, uint8_t value, size_t length) {
  if (!length) return;
  uint8_t *p = Must(physical, length);
#if defined(__linux__)
  // Zeroing a large range writes only the pages that hold data: a fresh region or pool
  // block costs nothing to clear.
  const Region *r = RegionAt(physical, length);
  // The backing is mapped from its start, so an offset into the region is also the offset into the
  // descriptor.
  uint64_t offset = physical - r->base;
  // If the backing cannot be zeroed this way, control falls through to memset, which clears the
  // full range again.
  if (value == 0 && r->fd >= 0 && length >= kPage &&
      ZeroBacking(r->fd, r->host, offset, offset + length))
    return;
#endif
  std::memset(p, value, length);
}

uint8_t *PhysicalMemory::Map(uint64_t physical, uint32_t length, uint64_t &handle) {
  // Every call counts, even one that fails, so a numbered fault hits once. An address in failAt_
  // fails each time until the faults are cleared.
  ++attempts_;
  bool fault = (failNumber_ && *failNumber_ == attempts_) ||
               std::find(failAt_.begin(), failAt_.end(), physical) != failAt_.end();
  const Region *r = length ? RegionAt(physical, length) : nullptr;
  if (fault || !r) return nullptr;

  Mapping m;
  m.handle = nextHandle_++;
  m.physical = physical;
  m.length = length;
  uint64_t offset = physical - r->base;
  // The caller gets the region's own memory here, since a second private mapping would not show
  // the pages already written. Unmap therefore only drops the ledger entry and does not revoke
  // access.
  if (r->copyOnWrite) {
    m.linear = r->host + offset;
    handle = m.handle;
    live_[m.handle] = m;
    return m.linear;
  }
#if defined(__linux__)
  // File mappings must start on a page boundary. With 4 KiB pages, offset 0x1234 and length 0x2000
  // give pageOffset 0x1000, within 0x234 and span 0x3000; the reservation adds one inaccessible
  // page behind that.
  uint64_t pageOffset = offset & ~(kPage - 1);
  uint64_t within = offset - pageOffset;
  uint64_t span = RoundUp(within + length);
  m.reservationSize = span + kPage;
  m.region = r;
  m.pageOffset = pageOffset;
  m.span = span;
  // A spare view shows current data, because it maps the same shared object; only its access
  // rights were taken away.
  void *reservation = TakeSpareView(r, pageOffset, span);
  if (!reservation) {
    reservation = mmap(nullptr, m.reservationSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reservation == MAP_FAILED) return nullptr;
    void *view = mmap(reservation, span, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, r->fd,
                      static_cast<off_t>(pageOffset));
    if (view == MAP_FAILED) {
      munmap(reservation, m.reservationSize);
      return nullptr;
    }
  }
  m.reservation = reservation;
  m.linear = static_cast<uint8_t *>(reservation) + within;
#else
  m.linear = r->host + offset;
#endif
  handle = m.handle;
  live_[m.handle] = m;
  return m.linear;
}

bool PhysicalMemory::Unmap(uint64_t handle, const uint8_t *linear) {
  auto it = live_.find(handle);
  // Handle and pointer must both match. On a mismatch, or a second Unmap, the ledger stays
  // unchanged.
  if (it == live_.end() || it->second.linear != linear) return false;
#if defined(__linux__)
  if (it->second.reservation) KeepSpareView(it->second);
#endif
  live_.erase(it);
  return true;
}

#if defined(__linux__)
void *PhysicalMemory::TakeSpareView(const Region *region, uint64_t pageOffset, uint64_t span) {
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (it->region != region || it->pageOffset != pageOffset || it->span != span) continue;
    // Copied because erasing the entry invalidates the iterator.
    const SpareView view = *it;
    spare_.erase(it);
    if (mprotect(view.reservation, span, PROT_READ | PROT_WRITE) == 0) return view.reservation;
    // A view that cannot be opened again is given up, and Map then creates a fresh one.
    munmap(view.reservation, view.reservationSize);
    return nullptr;
  }
  return nullptr;
}

// The view becomes inaccessible at once, as an unmapped one would be; only the oldest spare
// is given back when there are too many.
void PhysicalMemory::KeepSpareView(const Mapping &m) {
  // A view that cannot be closed must not linger as a spare, or stale pointers would still work
  // through it.
  if (mprotect(m.reservation, m.span, PROT_NONE) != 0) {
    munmap(m.reservation, m.reservationSize);
    return;
  }
  if (spare_.size() == kSpareViews) {
    munmap(spare_.front().reservation, spare_.front().reservationSize);
    spare_.erase(spare_.begin());
  }
  spare_.push_back({m.region, m.pageOffset, m.span, m.reservation, m.reservationSize});
}

void PhysicalMemory::DropSpareViews() {
  for (const SpareView &v : spare_) munmap(v.reservation, v.reservationSize);
  spare_.clear();
}
#endif

// The attempt counter keeps running, so later faults are still numbered from the calls made so
// far.
void PhysicalMemory::ClearFaults() {
  failNumber_.reset();
  failAt_.clear();
}

// Views go first, then the backings. Spares refer to regions by address, so a leftover one could
// be matched to a later Region at the same address. A backing must also have no open views left
// when it goes to the pool, where another board may take it. Pointers and references obtained
// earlier are invalid afterwards.
void PhysicalMemory::Reset() {
#if defined(__linux__)
  for (auto &[h, m] : live_)
    if (m.reservation) munmap(m.reservation, m.reservationSize);
  DropSpareViews();
  for (auto &r : regions_) {
    if (r->copyOnWrite) {
      // The reservation spans the view and both guard pages, so one call removes all three along
      // with the private copies.
      munmap(r->reservation, r->reservationSize);
      continue;
    }
    BackingPool::Instance().Give(RoundUp(r->size), Backing{r->fd, r->host});
  }
#else
  for (auto &r : regions_) delete[] r->host;
#endif
  live_.clear();
  regions_.clear();
  attempts_ = 0;
  nextHandle_ = 0x1000;
  ClearFaults();
}

}  // namespace sim

#include "sim/physical_memory.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace sim {
namespace {

constexpr uint64_t kPage = 4096;

uint64_t RoundUp(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

}  // namespace

PhysicalMemory::~PhysicalMemory() { Reset(); }

PhysicalMemory::Region &PhysicalMemory::AddRegion(uint64_t base, uint64_t size, std::string name) {
  for (const auto &r : regions_)
    if (base < r->base + r->size && r->base < base + size)
      throw std::invalid_argument("physical region " + name + " overlaps " + r->name);
  auto region = std::make_unique<Region>();
  region->base = base;
  region->size = size;
  region->name = std::move(name);
  uint64_t backing = RoundUp(size);
#if defined(__linux__)
  region->fd = memfd_create(region->name.c_str(), MFD_CLOEXEC);
  if (region->fd < 0 || ftruncate(region->fd, static_cast<off_t>(backing)) != 0)
    throw std::runtime_error("cannot create backing for " + region->name);
  void *host = mmap(nullptr, backing, PROT_READ | PROT_WRITE, MAP_SHARED, region->fd, 0);
  if (host == MAP_FAILED) throw std::runtime_error("cannot map backing for " + region->name);
  region->host = static_cast<uint8_t *>(host);
#else
  region->host = new uint8_t[backing]();
#endif
  regions_.push_back(std::move(region));
  return *regions_.back();
}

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
  if (length) std::memcpy(Must(physical, length), data, length);
}

std::vector<uint8_t> PhysicalMemory::ReadBytes(uint64_t physical, size_t length) const {
  std::vector<uint8_t> out(length);
  if (length) std::memcpy(out.data(), Must(physical, length), length);
  return out;
}

void PhysicalMemory::Fill(uint64_t physical, uint8_t value, size_t length) {
  if (length) std::memset(Must(physical, length), value, length);
}

uint8_t *PhysicalMemory::Map(uint64_t physical, uint32_t length, uint64_t &handle) {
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
#if defined(__linux__)
  uint64_t pageOffset = offset & ~(kPage - 1);
  uint64_t within = offset - pageOffset;
  uint64_t span = RoundUp(within + length);
  m.reservationSize = span + kPage;
  void *reservation = mmap(nullptr, m.reservationSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reservation == MAP_FAILED) return nullptr;
  void *view = mmap(reservation, span, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, r->fd,
                    static_cast<off_t>(pageOffset));
  if (view == MAP_FAILED) {
    munmap(reservation, m.reservationSize);
    return nullptr;
  }
  m.reservation = reservation;
  m.linear = static_cast<uint8_t *>(view) + within;
#else
  m.linear = r->host + offset;
#endif
  handle = m.handle;
  live_[m.handle] = m;
  return m.linear;
}

bool PhysicalMemory::Unmap(uint64_t handle, const uint8_t *linear) {
  auto it = live_.find(handle);
  if (it == live_.end() || it->second.linear != linear) return false;
#if defined(__linux__)
  munmap(it->second.reservation, it->second.reservationSize);
#endif
  live_.erase(it);
  return true;
}

void PhysicalMemory::ClearFaults() {
  failNumber_.reset();
  failAt_.clear();
}

void PhysicalMemory::Reset() {
#if defined(__linux__)
  for (auto &[h, m] : live_) munmap(m.reservation, m.reservationSize);
  for (auto &r : regions_) {
    munmap(r->host, RoundUp(r->size));
    close(r->fd);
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

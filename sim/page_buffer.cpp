/*
 * Provides large zeroed buffers straight from the system, so pages are supplied on first touch. On
 * Linux a buffer is an anonymous mapping with an aligned start inside it; elsewhere it comes from
 * calloc. Ownership moves with the object, and Release is the one place that gives memory back.
 */
#include "sim/page_buffer.h"

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sim {
namespace {

constexpr uintptr_t kLargePage = 2u << 20;

}  // namespace

void AdviseLargePages(void *data, size_t size) {
#if defined(__linux__)
  // Rounds inwards, so that only whole 2 MiB pages inside the buffer are advised. For 16 MiB
  // starting 0x1000 past a boundary, 14 MiB remain.
  auto first = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  auto last = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLargePage - 1);
  // The result is ignored because this is only a hint: without large pages the memory works the
  // same.
  if (first < last) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

PageBuffer::PageBuffer(size_t size) : size_(size) {
  if (size == 0) return;
#if defined(__linux__)
  // The extra 2 MiB leave room to move the start up to a boundary and still have size bytes behind
  // it.
  mappingSize_ = size + kLargePage;
  void *p = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  mapping_ = p;
  data_ = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(p) + kLargePage - 1) &
                                      ~(kLargePage - 1));
  AdviseLargePages(data_, size);
#else
  data_ = static_cast<uint8_t *>(std::calloc(size, 1));
  if (!data_) throw std::bad_alloc();
#endif
}

PageBuffer::~PageBuffer() { Release(); }

PageBuffer::PageBuffer(PageBuffer &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)) {}

PageBuffer &PageBuffer::operator=(PageBuffer &&other) noexcept {
  // Without this test a self-move would release the buffer it is meant to keep.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
  }
  return *this;
}

void PageBuffer::Release() {
  if (!data_) return;
#if defined(__linux__)
  // Unmapping needs the original start and size, not data_, which may lie further in.
  munmap(mapping_, mappingSize_);
#else
  std::free(data_);
#endif
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mappingSize_ = 0;
}

}  // namespace sim

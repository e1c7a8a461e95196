// Zero-filled, page-aligned memory that costs nothing until it is touched: the firmware's
// own large buffers, which a fresh board must not pay for and whose copies must not
// stall on addresses that alias the library's page-aligned windows.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sim {

// Asks for large pages behind [data, data + size) where the system gives them on request:
// a 16 MiB buffer then costs eight page faults instead of four thousand.
void AdviseLargePages(void *data, size_t size);

class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(size_t size);
  ~PageBuffer();
  PageBuffer(PageBuffer &&other) noexcept;
  PageBuffer &operator=(PageBuffer &&other) noexcept;
  PageBuffer(const PageBuffer &) = delete;
  PageBuffer &operator=(const PageBuffer &) = delete;

  uint8_t *data() { return data_; }
  const uint8_t *data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t &operator[](size_t i) { return data_[i]; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  uint8_t *begin() { return data_; }
  uint8_t *end() { return data_ + size_; }
  const uint8_t *begin() const { return data_; }
  const uint8_t *end() const { return data_ + size_; }

 private:
  void Release();
  uint8_t *data_ = nullptr;
  size_t size_ = 0;
  void *mapping_ = nullptr;  // data_ lies inside, aligned for large pages
  size_t mappingSize_ = 0;
};

}  // namespace sim

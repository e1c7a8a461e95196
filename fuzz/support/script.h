// Reads a fuzz input as a script: operation bytes and their little-endian arguments,
// every read past the end giving 0, so that a short input is still a whole script.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

class Script {
 public:
  Script(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool Done() const { return at_ >= size_; }
  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
  // One of count choices (count > 0).
  size_t Pick(size_t count) { return U8() % count; }
  // A length-prefixed run of bytes (at most max), cut where the input ends.
  std::vector<uint8_t> Bytes(size_t max) {
    size_t n = U8() % (max + 1);
    std::vector<uint8_t> out;
    while (n-- && !Done()) out.push_back(U8());
    return out;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzing

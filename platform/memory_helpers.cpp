#include "platform/memory_helpers.h"

namespace platform {

void MemCopy(void *destination, const void *source, uint32_t length) {
  auto *d = static_cast<uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  if (d == s || length == 0) return;
  if (d < s || d >= s + length) {
    for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (uint32_t i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
}

int MemCompare(const void *a, const void *b, uint32_t length) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  for (uint32_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  }
  return 0;
}

void MemFill(void *destination, uint8_t value, uint32_t length) {
  auto *d = static_cast<uint8_t *>(destination);
  for (uint32_t i = 0; i < length; ++i) d[i] = value;
}

uint32_t StrLength(const char *text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

uint32_t WideStrLength(const uint16_t *text) {
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace platform

// The few functions the compiler may call on its own in a freestanding build
// (structure copies and clears). Hidden, so they are never exported.
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HIDDEN  // a DLL exports only what is marked for export
#else
#define HIDDEN __attribute__((visibility("hidden")))
#endif

extern "C" {

HIDDEN void *memcpy(void *destination, const void *source, size_t length) {
  auto *d = static_cast<volatile uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  for (size_t i = 0; i < length; ++i) d[i] = s[i];
  return destination;
}

HIDDEN void *memmove(void *destination, const void *source, size_t length) {
  auto *d = static_cast<volatile uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  if (d < s) {
    for (size_t i = 0; i < length; ++i) d[i] = s[i];
  } else {
    for (size_t i = length; i > 0; --i) d[i - 1] = s[i - 1];
  }
  return destination;
}

HIDDEN void *memset(void *destination, int value, size_t length) {
  auto *d = static_cast<volatile uint8_t *>(destination);
  for (size_t i = 0; i < length; ++i) d[i] = static_cast<uint8_t>(value);
  return destination;
}

HIDDEN int memcmp(const void *a, const void *b, size_t length) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  for (size_t i = 0; i < length; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

}  // extern "C"

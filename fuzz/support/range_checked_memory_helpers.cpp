// The libraries' copy, compare and fill helpers as the fuzzing variant builds them: the
// very same loops, left uninstrumented, behind one sanitizer check of each whole range per
// call, as the sanitizer's own memcpy does. Byte-by-byte checks made every 16 MiB move of
// the flash library cost twenty times a memcpy; a range that reaches a redzone or freed
// memory is still reported, with the caller's stack.
#include <sanitizer/asan_interface.h>

#define MemCopy MemCopyLoop
#define MemCompare MemCompareLoop
#define MemFill MemFillLoop
#include "platform/memory_helpers.cpp"
#undef MemCopy
#undef MemCompare
#undef MemFill

namespace platform {
namespace {

void CheckRange(const void *start, uint32_t length, int isWrite) {
  if (length == 0) return;
  void *bad = __asan_region_is_poisoned(const_cast<void *>(start), length);
  if (bad != nullptr)
    __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0),
                        __builtin_frame_address(0), bad, isWrite, length);
}

// How many bytes the compare loop read: up to and including the first difference, found
// a word at a time.
uint32_t BytesCompared(const void *a, const void *b, uint32_t length) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  uint32_t i = 0;
  for (uint64_t u, v; i + 8 <= length; i += 8) {
    __builtin_memcpy(&u, x + i, 8);
    __builtin_memcpy(&v, y + i, 8);
    if (u != v) break;
  }
  while (i < length && x[i] == y[i]) ++i;
  return i < length ? i + 1 : length;
}

}  // namespace

void MemCopy(void *destination, const void *source, uint32_t length) {
  CheckRange(source, length, 0);
  CheckRange(destination, length, 1);
  MemCopyLoop(destination, source, length);
}

int MemCompare(const void *a, const void *b, uint32_t length) {
  int result = MemCompareLoop(a, b, length);
  uint32_t read = BytesCompared(a, b, length);
  CheckRange(a, read, 0);
  CheckRange(b, read, 0);
  return result;
}

void MemFill(void *destination, uint8_t value, uint32_t length) {
  CheckRange(destination, length, 1);
  MemFillLoop(destination, value, length);
}

}  // namespace platform

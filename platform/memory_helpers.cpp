#include "platform/memory_helpers.h"

// SSE2 is part of every x86-64 processor; the 32-bit plug-in may run on processors without
// it and works a machine word at a time. No loop here may become a call of the run-time's
// memcpy or memset: the libraries have none (the build forbids loop-to-call rewriting).
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define PLATFORM_VECTOR_HELPERS 1
#endif

namespace platform {
namespace {

// A machine word at any address; may alias whatever the bytes belong to.
typedef uintptr_t Word __attribute__((aligned(1), may_alias));
constexpr uint32_t kWord = sizeof(uintptr_t);

inline uintptr_t LoadWord(const uint8_t *p) { return *reinterpret_cast<const Word *>(p); }
inline void StoreWord(uint8_t *p, uintptr_t v) { *reinterpret_cast<Word *>(p) = v; }
inline uintptr_t Broadcast(uint8_t value) { return static_cast<uintptr_t>(-1) / 0xFF * value; }
// Nonzero when some byte of v is zero; the lowest flagged byte is the first zero byte.
inline uintptr_t ZeroBytes(uintptr_t v) { return (v - Broadcast(0x01)) & ~v & Broadcast(0x80); }

#if PLATFORM_VECTOR_HELPERS
inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void Store(uint8_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
// Bit i set where byte i of the two vectors is equal.
inline uint32_t EqualMask(__m128i a, __m128i b) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}
#endif

// Whether data[1..n) holds the low bytes of pattern[1..n) (the first byte is known).
inline bool RestMatches(const uint8_t *data, const uint16_t *pattern, uint32_t n) {
  for (uint32_t i = 1; i < n; ++i)
    if (data[i] != static_cast<uint8_t>(pattern[i])) return false;
  return true;
}

}  // namespace

void MemCopy(void *destination, const void *source, uint32_t length) {
  auto *d = static_cast<uint8_t *>(destination);
  const auto *s = static_cast<const uint8_t *>(source);
  if (d == s || length == 0) return;
  // Each step loads all it moves before it stores: forwards that is safe whenever the
  // destination starts below the source, backwards whenever it starts above.
  if (d < s || d >= s + length) {
    uint32_t i = 0;
#if PLATFORM_VECTOR_HELPERS
    for (; length - i >= 64; i += 64) {
      __m128i a = Load(s + i), b = Load(s + i + 16), c = Load(s + i + 32), e = Load(s + i + 48);
      Store(d + i, a);
      Store(d + i + 16, b);
      Store(d + i + 32, c);
      Store(d + i + 48, e);
    }
    for (; length - i >= 16; i += 16) Store(d + i, Load(s + i));
#endif
    for (; length - i >= kWord; i += kWord) StoreWord(d + i, LoadWord(s + i));
    for (; i < length; ++i) d[i] = s[i];
  } else {
    uint32_t i = length;
#if PLATFORM_VECTOR_HELPERS
    for (; i >= 64; i -= 64) {
      __m128i a = Load(s + i - 64), b = Load(s + i - 48), c = Load(s + i - 32),
              e = Load(s + i - 16);
      Store(d + i - 16, e);
      Store(d + i - 32, c);
      Store(d + i - 48, b);
      Store(d + i - 64, a);
    }
    for (; i >= 16; i -= 16) Store(d + i - 16, Load(s + i - 16));
#endif
    for (; i >= kWord; i -= kWord) StoreWord(d + i - kWord, LoadWord(s + i - kWord));
    for (; i > 0; --i) d[i - 1] = s[i - 1];
  }
}

int MemCompare(const void *a, const void *b, uint32_t length) {
  const auto *x = static_cast<const uint8_t *>(a);
  const auto *y = static_cast<const uint8_t *>(b);
  uint32_t i = 0;
  // The wide steps stop at the first step holding a difference; the byte loop names it.
#if PLATFORM_VECTOR_HELPERS
  for (; length - i >= 64; i += 64) {
    __m128i e0 = _mm_cmpeq_epi8(Load(x + i), Load(y + i));
    __m128i e1 = _mm_cmpeq_epi8(Load(x + i + 16), Load(y + i + 16));
    __m128i e2 = _mm_cmpeq_epi8(Load(x + i + 32), Load(y + i + 32));
    __m128i e3 = _mm_cmpeq_epi8(Load(x + i + 48), Load(y + i + 48));
    __m128i all = _mm_and_si128(_mm_and_si128(e0, e1), _mm_and_si128(e2, e3));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
  for (; length - i >= 16; i += 16) {
    uint32_t equal = EqualMask(Load(x + i), Load(y + i));
    if (equal != 0xFFFF) {
      i += static_cast<uint32_t>(__builtin_ctz(~equal));
      return static_cast<int>(x[i]) - static_cast<int>(y[i]);
    }
  }
#endif
  for (; length - i >= kWord; i += kWord)
    if (LoadWord(x + i) != LoadWord(y + i)) break;
  for (; i < length; ++i) {
    if (x[i] != y[i]) return static_cast<int>(x[i]) - static_cast<int>(y[i]);
  }
  return 0;
}

void MemFill(void *destination, uint8_t value, uint32_t length) {
  auto *d = static_cast<uint8_t *>(destination);
  uint32_t i = 0;
#if PLATFORM_VECTOR_HELPERS
  __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (; length - i >= 64; i += 64) {
    Store(d + i, v);
    Store(d + i + 16, v);
    Store(d + i + 32, v);
    Store(d + i + 48, v);
  }
  for (; length - i >= 16; i += 16) Store(d + i, v);
#endif
  uintptr_t w = Broadcast(value);
  for (; length - i >= kWord; i += kWord) StoreWord(d + i, w);
  for (; i < length; ++i) d[i] = value;
}

uint32_t FindByte(const uint8_t *data, uint32_t length, uint8_t value) {
  uint32_t i = 0;
#if PLATFORM_VECTOR_HELPERS
  __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (; length - i >= 16; i += 16) {
    uint32_t hits = EqualMask(Load(data + i), v);
    if (hits) return i + static_cast<uint32_t>(__builtin_ctz(hits));
  }
#endif
  uintptr_t w = Broadcast(value);
  for (; length - i >= kWord; i += kWord)
    if (ZeroBytes(LoadWord(data + i) ^ w)) break;
  for (; i < length; ++i)
    if (data[i] == value) return i;
  return length;
}

int32_t FindLowBytes(const uint8_t *data, uint32_t length, const uint16_t *pattern, uint32_t n) {
  if (n > length) return -1;
  if (n == 0) return 0;
  const uint32_t starts = length - n + 1;  // every start offset from 0 to length - n
  const auto first = static_cast<uint8_t>(pattern[0]);
  uint32_t i = 0;
#if PLATFORM_VECTOR_HELPERS
  // Sixteen starts at a time: a start is a candidate when both its first and its last
  // byte match; the loads end at or before data[length - 1].
  const __m128i head = _mm_set1_epi8(static_cast<char>(first));
  const __m128i tail = _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(pattern[n - 1])));
  for (; starts - i >= 16; i += 16) {
    uint32_t candidates = EqualMask(Load(data + i), head) & EqualMask(Load(data + i + n - 1), tail);
    while (candidates) {
      uint32_t at = i + static_cast<uint32_t>(__builtin_ctz(candidates));
      if (RestMatches(data + at, pattern, n)) return static_cast<int32_t>(at);
      candidates &= candidates - 1;
    }
  }
#endif
  // A word of starts at a time: a start is a candidate when its first byte matches.
  const uintptr_t w = Broadcast(first);
  for (; starts - i >= kWord; i += kWord) {
    if (!ZeroBytes(LoadWord(data + i) ^ w)) continue;
    for (uint32_t k = 0; k < kWord; ++k)
      if (data[i + k] == first && RestMatches(data + i + k, pattern, n))
        return static_cast<int32_t>(i + k);
  }
  for (; i < starts; ++i)
    if (data[i] == first && RestMatches(data + i, pattern, n)) return static_cast<int32_t>(i);
  return -1;
}

uint32_t SumLe32(const uint8_t *data, uint32_t count) {
  uint32_t i = 0, sum = 0;
#if PLATFORM_VECTOR_HELPERS
  __m128i lanes = _mm_setzero_si128();
  for (; count - i >= 4; i += 4) lanes = _mm_add_epi32(lanes, Load(data + 4 * i));
  alignas(16) uint32_t part[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(part), lanes);
  sum = part[0] + part[1] + part[2] + part[3];
#endif
  for (; i < count; ++i) sum += LoadLe32(data + 4 * i);
  return sum;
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

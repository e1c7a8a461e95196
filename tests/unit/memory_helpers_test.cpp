// The libraries' memory helpers give exactly what the byte loops they replace gave, at every
// length, alignment and position of the first difference, and never touch a byte past their
// ranges (each range ends right before an inaccessible page).
#include "platform/memory_helpers.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using platform::FindByte;
using platform::FindLowBytes;
using platform::MemCompare;
using platform::MemCopy;
using platform::MemFill;
using platform::SumLe32;

// Each test runs a helper and a plain reference over the same bytes: hand-written loops for
// comparing, searching and summing, memmove and memset for copying and filling. Compare, search
// and sum read from Fenced blocks, where a read past the end faults. Copy and fill use vectors
// with spare bytes, so a stray write shows up when whole buffers are compared. The lengths below,
// many of them on or beside a power of two, serve every test but the word sum, which has its own
// counts. Generators have constant seeds, so a failure repeats.
constexpr uint32_t kLengths[] = {0,   1,   2,   3,   4,   5,   7,    8,    9,    15,  16,
                                 17,  31,  32,  33,  47,  48,  63,   64,   65,   79,  80,
                                 127, 128, 129, 255, 256, 257, 1000, 4095, 4096, 4097};

// `length` bytes that end where an inaccessible page begins.
class Fenced {
 public:
  explicit Fenced(uint32_t length) : length_(length) {
    // Whole pages for the data plus one for the fence: length 0 gives one page, all of it
    // inaccessible, 4096 gives two and 4097 gives three.
    size_ = ((length + 4095) / 4096 + 1) * 4096;
    void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<uint8_t *>(p);
    mprotect(base_ + size_ - 4096, 4096, PROT_NONE);
  }
  ~Fenced() { munmap(base_, size_); }
  // Counts back from the fence, so index `length` is the first byte that faults. The start
  // alignment follows from the length: 5 bytes begin at offset 4091 of their page. For length 0
  // the pointer is the fence itself, and even one read faults.
  uint8_t *data() { return base_ + size_ - 4096 - length_; }

 private:
  uint32_t length_;
  size_t size_;
  uint8_t *base_;
};

// Returns the byte difference, not just its sign, so the helper is held to the exact number: 0x10
// against 0x90 gives -128.
int ReferenceCompare(const uint8_t *a, const uint8_t *b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] - b[i];
  return 0;
}

// Pattern units are cut to their low byte before comparing, so 0x4142 matches 'B'. An empty
// pattern matches at 0, even in empty data.
int32_t ReferenceSearch(const uint8_t *data, uint32_t length, const std::vector<uint16_t> &p) {
  if (p.size() > length) return -1;
  for (uint32_t start = 0; start + p.size() <= length; ++start) {
    uint32_t i = 0;
    while (i < p.size() && data[start + i] == static_cast<uint8_t>(p[i])) ++i;
    if (i == p.size()) return static_cast<int32_t>(start);
  }
  return -1;
}

TEST(MemoryHelpers, CompareNamesTheFirstDifferenceAtEveryLengthAndAlignment) {
  std::mt19937 random(1);
  for (uint32_t length : kLengths) {
    for (uint32_t shift : {0u, 1u, 7u, 15u}) {
      // Both blocks end at a fence, but y begins `shift` bytes farther from its own than x does,
      // which varies their relative alignment.
      Fenced a(length), b(length + shift);
      uint8_t *x = a.data(), *y = b.data();  // y starts `shift` bytes into its range
      for (uint32_t i = 0; i < length; ++i) x[i] = y[i] = static_cast<uint8_t>(random());
      ASSERT_EQ(MemCompare(x, y, length), 0) << length;
      // For length 0 the last entry wraps to 0xFFFFFFFF; the break in the loop below leaves before
      // it is used as an index.
      std::vector<uint32_t> positions = {0, length / 2, length - 1};
      if (length > 16) positions.push_back(length - 17);
      for (uint32_t at : positions) {
        if (length == 0) break;
        for (int delta : {1, -1, 0x80}) {
          uint8_t kept = y[at];
          // The sum wraps within a byte, so 0xFF plus 1 becomes 0x00 and the expected difference
          // is 255. None of the deltas can give back the old value.
          y[at] = static_cast<uint8_t>(kept + delta);
          if (at + 1 < length) y[length - 1] ^= 0x40;  // a later difference must not count
          EXPECT_EQ(MemCompare(x, y, length), ReferenceCompare(x, y, length))
              << "length " << length << " shift " << shift << " at " << at;
          EXPECT_EQ(MemCompare(y, x, length), ReferenceCompare(y, x, length));
          if (at + 1 < length) y[length - 1] ^= 0x40;
          y[at] = kept;
        }
      }
    }
  }
}

TEST(MemoryHelpers, CopyMovesEveryByteOnceEvenWhenTheRangesOverlap) {
  std::mt19937 random(2);
  for (uint32_t length : kLengths) {
    // Destination below, on, above the source, apart and overlapping, at odd alignments.
    for (int distance : {-5000, -65, -64, -17, -16, -3, -1, 0, 1, 3, 16, 17, 64, 65, 5000}) {
      // The source starts at 5005, so the lowest destination starts at 5 and the highest ends 59
      // bytes before the end of the buffer.
      std::vector<uint8_t> buffer(length + 2 * 5000 + 64);
      for (auto &byte : buffer) byte = static_cast<uint8_t>(random());
      std::vector<uint8_t> expected = buffer;
      size_t source = 5000 + 5;
      std::memmove(expected.data() + source + distance, expected.data() + source, length);
      MemCopy(buffer.data() + source + distance, buffer.data() + source, length);
      ASSERT_TRUE(buffer == expected) << "length " << length << " distance " << distance;
    }
  }
}

TEST(MemoryHelpers, FillWritesItsRangeAndNothingElse) {
  for (uint32_t length : kLengths) {
    for (uint32_t offset : {0u, 1u, 9u}) {
      std::vector<uint8_t> buffer(length + 32, 0x11), expected(length + 32, 0x11);
      std::memset(expected.data() + offset, 0xA7, length);
      MemFill(buffer.data() + offset, 0xA7, length);
      ASSERT_TRUE(buffer == expected) << "length " << length << " offset " << offset;
    }
  }
}

TEST(MemoryHelpers, SearchesFindTheFirstMatchOrNone) {
  // Patterns as the libraries search for them, high bytes set to show they are not compared.
  const std::vector<std::vector<uint16_t>> patterns = {
      {'$', 'B', 'O', 'O', 'T', 'E', 'F', 'I', '$'},
      {0x4142, 'S', 'A', '_'},  // low byte 'B'
      {'R', 'S', 'D', ' ', 'P', 'T', 'R'},
      {'Q'},
      {},
  };
  std::mt19937 random(3);
  for (const auto &pattern : patterns) {
    for (uint32_t length : kLengths) {
      Fenced fenced(length);
      uint8_t *data = fenced.data();
      std::vector<uint32_t> starts = {0, length / 3};
      // Without this check a pattern longer than the data would wrap the subtraction to a huge
      // start.
      if (length >= pattern.size())
        starts.push_back(length - static_cast<uint32_t>(pattern.size()));
      for (uint32_t start : starts) {
        // Near misses everywhere: the first and last characters, but not the middle.
        for (uint32_t i = 0; i < length; ++i)
          data[i] = static_cast<uint8_t>("$B$_RQ"[random() % 6]);
        if (start + pattern.size() <= length)
          for (size_t i = 0; i < pattern.size(); ++i)
            data[start + i] = static_cast<uint8_t>(pattern[i]);
        // The expected position comes from the reference, not from `start`, because the filler can
        // match earlier: it contains 'Q', which is a whole pattern.
        EXPECT_EQ(FindLowBytes(data, length, pattern.data(), static_cast<uint32_t>(pattern.size())),
                  ReferenceSearch(data, length, pattern))
            << "pattern length " << pattern.size() << " data length " << length << " at " << start;
      }
    }
  }
  for (uint32_t length : kLengths) {
    Fenced fenced(length);
    uint8_t *data = fenced.data();
    std::memset(data, 0x07, length);
    // An absent byte is reported as the length, not as -1 as in the pattern search.
    EXPECT_EQ(FindByte(data, length, 0x08), length);
    for (uint32_t at : {length / 2, length - 1}) {
      if (length == 0) break;
      std::memset(data, 0x07, length);
      data[at] = 0x08;
      EXPECT_EQ(FindByte(data, length, 0x08), at) << length;
    }
  }
}

TEST(MemoryHelpers, WordSumWrapsAndLeavesNoWordOut) {
  std::mt19937 random(4);
  for (uint32_t count : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 15u, 16u, 17u, 1023u, 1024u}) {
    Fenced fenced(4 * count);
    uint8_t *data = fenced.data();
    uint32_t expected = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // Two words with the top bit set already reach 0x100000000, so the carry is lost from the
      // second word on.
      uint32_t word = static_cast<uint32_t>(random()) | 0x80000000u;  // every sum wraps
      std::memcpy(data + 4 * i, &word, 4);
      expected += word;
    }
    EXPECT_EQ(SumLe32(data, count), expected) << count;
  }
}

}  // namespace

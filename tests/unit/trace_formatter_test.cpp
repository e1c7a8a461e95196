/*
 * Checks how trace text is formatted and how it arrives when many threads trace at once. The
 * formatter tests call FormatTrace with a buffer of their own and compare the pointer it returns,
 * which need not be that buffer. They need no simulated board. The threaded test goes through
 * DebugTrace instead: it resets the shared board, joins its threads and only then reads the
 * board's debug output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_trace.h"
#include "sim/board.h"

namespace {

using platform::FormatTrace;
using platform::kTraceBufferSize;

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as this type.
struct Case {
  const char *format;
  uint32_t argument;
  const char *expected;
};
// Shown in test listings as the case it is, not as the bytes of its pointers.
void PrintTo(const Case &c, std::ostream *out) {
  auto quoted = [out](const char *text) {
    *out << '"';
    for (; *text; ++text) {
      if (*text == '\n') *out << "\\n";
      else if (*text == '\r') *out << "\\r";
      else *out << *text;
    }
    *out << '"';
  };
  quoted(c.format);
  *out << " " << c.argument << " -> ";
  quoted(c.expected);
}

class FormatterCases : public ::testing::TestWithParam<Case> {};

TEST_P(FormatterCases, FormatsOneArgument) {
  char buffer[kTraceBufferSize];
  const Case &c = GetParam();
  EXPECT_STREQ(FormatTrace(buffer, c.format, c.argument), c.expected) << c.format;
}

// Several results differ from printf: a zero-padded width counts digits without the sign ("%05d"
// of -5 gives -00005), "%x" prints capitals, a line feed becomes "\r\n", a carriage return is
// dropped, and an unfinished conversion at the end prints nothing. Cases are named by index
// because test names cannot hold characters such as '%'.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatterCases,
    ::testing::Values(Case{"%08X", 0x600A0, "000600A0"}, Case{"%X", 0, "0"},
                      Case{"%x", 0xABC, "ABC"}, Case{"%d", static_cast<uint32_t>(-5), "-5"},
                      Case{"%05d", static_cast<uint32_t>(-5), "-00005"},
                      Case{"%08X", 0xFFFFFFFF, "FFFFFFFF"}, Case{"%8X", 0x1F, "      1F"},
                      Case{"%2X", 0x12345, "12345"}, Case{"%d", 0x80000000u, "-2147483648"},
                      Case{"%u", 0x80000000u, "2147483648"}, Case{"%c", 0x4142, "B"},
                      Case{"100%%", 7, "100%"}, Case{"a\nb", 0, "a\r\nb"}, Case{"a\rb", 0, "ab"},
                      Case{"end%", 1, "end"}, Case{"end%0", 1, "end"}, Case{"%5u|", 42, "   42|"}),
    [](const ::testing::TestParamInfo<Case> &info) { return "case" + std::to_string(info.index); });

TEST(Formatter, NullFormatGivesNullAndLeavesBufferAlone) {
  char buffer[kTraceBufferSize] = "untouched";
  EXPECT_STREQ(FormatTrace(buffer, nullptr), "Null");
  EXPECT_STREQ(buffer, "untouched");
}

TEST(Formatter, UnknownConversionTakesNoArgument) {
  char buffer[kTraceBufferSize];
  // "%q" prints nothing and leaves 0xAB for the "%X" after it.
  EXPECT_STREQ(FormatTrace(buffer, "%q%X", 0xAB), "AB");
}

TEST(Formatter, TextAndSeveralArguments) {
  char buffer[kTraceBufferSize];
  EXPECT_STREQ(FormatTrace(buffer, "%s=%d (%x)\n", "ratio", 42, 0x2A), "ratio=42 (2A)\r\n");
}

TEST(Formatter, LongMessageIsCutAtTheBuffer) {
  char buffer[kTraceBufferSize + 16];
  std::string sentinel(16, '#');
  std::memcpy(buffer + kTraceBufferSize, sentinel.data(), sentinel.size());
  // 300 characters have to fill the buffer by themselves; with a larger kTraceBufferSize the
  // digits of "%08X" would show up in the result. The 16 sentinel bytes behind the buffer reveal
  // an overrun.
  std::string longText(300, 'x');
  const char *out = FormatTrace(buffer, "%s%08X", longText.c_str(), 0x12345678);
  EXPECT_EQ(std::string(out), std::string(kTraceBufferSize - 1, 'x'));
  EXPECT_EQ(std::string(buffer + kTraceBufferSize, 16), sentinel);
  // Line feeds expand to two characters; the expansion must not overrun either.
  std::string feeds(200, '\n');
  out = FormatTrace(buffer, feeds.c_str());
  EXPECT_EQ(std::strlen(out), kTraceBufferSize - 1);
  EXPECT_EQ(std::string(buffer + kTraceBufferSize, 16), sentinel);
}

}  // namespace

namespace {

// Many host threads tracing at once must each get their own whole message.
TEST(DebugTrace, ThreadsNeverMixMessages) {
  // Empties the debug output, as the count below has to be exactly 8 * 500 = 4000.
  sim::board().Reset();
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        platform::DebugTrace("thread %d message %08X with some text to widen the window\n", t, i);
    });
  for (auto &th : threads) th.join();
  const auto &out = sim::board().system.debugOutput;
  ASSERT_EQ(out.size(), static_cast<size_t>(kThreads * kEach));
  // Every message arrives once, whole: none is replaced by another thread's.
  std::multiset<std::string> got(out.begin(), out.end());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      char expected[kTraceBufferSize];
      std::snprintf(expected, sizeof expected,
                    "thread %d message %08X with some text to widen the window\r\n", t, i);
      // 4000 messages in total and each expected text found once leave no room for a lost, doubled
      // or mixed one.
      ASSERT_EQ(got.count(expected), 1u) << expected;
    }
}

}  // namespace

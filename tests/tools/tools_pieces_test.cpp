// The pieces both tools share: the number parser, the progress bar, the item range.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "framework/item_model.h"
#include "tools/flash_progress.h"
#include "tools/item_text.h"
#include "tools/number_parser.h"

namespace {

TEST(NumberParser, TakesWholeNumbersWithinThirtyTwoBitsOnly) {
  struct Case {
    const char *text;
    std::optional<uint32_t> id, number;
  };
  const Case cases[] = {
      {"10080003", 0x10080003, 10080003},
      {"0x10080003", 0x10080003, 0x10080003},
      {"FFFFFFFF", 0xFFFFFFFF, std::nullopt},
      {"4294967295", std::nullopt, 0xFFFFFFFF},
      {"4294967296", std::nullopt, std::nullopt},
      {"0xFFFFFFFF", 0xFFFFFFFF, 0xFFFFFFFF},
      {"0x100000000", std::nullopt, std::nullopt},
      {"110080003", std::nullopt, 110080003},  // nine digits: no id wraps
      {"000000001", std::nullopt, std::nullopt},
      {"10080003h", std::nullopt, std::nullopt},
      {"zz", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"0", 0, 0},
      {"010", 0x10, std::nullopt},  // no octal surprise
      {"1e3", 0x1E3, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tools::ParseItemId(c.text), c.id);
    EXPECT_EQ(tools::ParseNumber(c.text), c.number);
  }
}

std::string Drawn(bool terminal, const std::function<void(tools::ProgressBar &)> &steps) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  {
    tools::ProgressBar bar(out, 1000, terminal);
    steps(bar);
  }
  std::fclose(out);
  std::string drawn(text, size);
  free(text);
  return drawn;
}

TEST(ProgressBar, RedrawsOverItsLongerFramesAndDrawsTheLastOnce) {
  std::string drawn = Drawn(true, [](tools::ProgressBar &bar) {
    bar.Show(1000);
    bar.Show(5);
    bar.Show(0);
    bar.Finish(0);
  });
  // "5 of 1000 blocks left" is one character shorter than "1000 of ...", "0 of" as long.
  const std::string last = "[" + std::string(40, '#') + "] 100%  0 of 1000 blocks left";
  EXPECT_NE(drawn.find("99%  5 of 1000 blocks left   \r"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.substr(drawn.size() - last.size() - 1), last + "\n") << drawn;
  EXPECT_EQ(drawn.find(last), drawn.rfind(last)) << drawn;

  // Nothing shown, nothing drawn: a call that wrote nothing has no bar.
  EXPECT_EQ(Drawn(true, [](tools::ProgressBar &bar) { bar.Finish(1000); }), "");
  // Into a pipe: a line per tenth, the last once.
  std::string piped = Drawn(false, [](tools::ProgressBar &bar) {
    for (uint32_t left = 1000; left > 0; left -= 50) bar.Show(left);
    bar.Show(0);
    bar.Finish(0);
  });
  EXPECT_EQ(std::count(piped.begin(), piped.end(), '\n'), 11) << piped;
  EXPECT_EQ(piped.find('\r'), std::string::npos);
}

TEST(ItemRange, RefusesWhatLiesOutsideTheDescribedRange) {
  static const char *const kOptions[] = {"Disabled", "Auto"};
  ItemDescriptor choice{};
  choice.count = 2;
  choice.options = kOptions;
  ItemDescriptor scale{};  // the regulator's "DRAM Voltage": positions 0..160 of 100000 + p * 500
  scale.minimum = 0xFE0186A0;
  scale.step = 500;
  scale.count = 161;
  ItemDescriptor reading{};
  reading.flags = ITEM_FLAG_READING;
  reading.minimum = reading.lowLimit = 10;
  reading.step = 1;
  reading.count = 91;
  reading.highLimit = 100;
  ItemDescriptor open{};  // describes no range

  EXPECT_EQ(tools::RangeRefusal(choice, 1), "");
  EXPECT_NE(tools::RangeRefusal(choice, 2), "");
  EXPECT_EQ(tools::RangeRefusal(scale, 160), "");
  EXPECT_EQ(tools::RangeRefusal(scale, 161),
            "position 161 is beyond the item's 161 positions (0..160, 100000..180000)");
  EXPECT_EQ(tools::RangeRefusal(reading, 10), "");
  EXPECT_EQ(tools::RangeRefusal(reading, 100), "");
  EXPECT_NE(tools::RangeRefusal(reading, 9), "");
  EXPECT_NE(tools::RangeRefusal(reading, 101), "");
  EXPECT_EQ(tools::RangeRefusal(open, 0xFFFFFFFF), "");
}

}  // namespace

// The pieces both tools share: the number parser, the progress bar, the item range.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "framework/item_model.h"
#include "json_fields/json_fields.h"
#include "sim/board.h"
#include "sim/buses/bus_models.h"
#include "sim/buses/smbus_host.h"
#include "sim/firmware/variable_store.h"
#include "json_fields/shown_text.h"
#include "tools/brellis-host/items/item_text.h"
#include "tools/shared/board_state.h"
#include "tools/shared/elf_exports.h"
#include "tools/shared/number_parser.h"
#include "tools/tarnfeld-flash/flash_progress.h"
#include "tools/tarnfeld-flash/sha256.h"

namespace {

// The exports are read from the file without loading it; a file cut short or filled with
// something else is answered without reading past it.
TEST(ElfExports, FindsDefinedDynamicSymbolsWithinTheFile) {
  EXPECT_EQ(tools::ElfExports(BRELLIS_LIBRARY_PATH, "mainA"), true);
  EXPECT_EQ(tools::ElfExports(BRELLIS_LIBRARY_PATH, "TELM_update_bios_firmware"), false);
  EXPECT_EQ(tools::ElfExports(BRELLIS_LIBRARY_PATH, "Register"), false);  // an import
  EXPECT_EQ(tools::ElfExports(BRELLIS_LIBRARY_PATH, "main"), true);
  EXPECT_EQ(tools::ElfExports(BRELLIS_LIBRARY_PATH, "mai"), false);
  EXPECT_EQ(tools::ElfExports("/nonexistent/lib.so", "mainA"), std::nullopt);
  EXPECT_EQ(tools::ElfExports(BOARDS_DIR "/default.json", "mainA"), std::nullopt);

  std::ifstream in(BRELLIS_LIBRARY_PATH, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::filesystem::path cut =
      std::filesystem::temp_directory_path() / ("elf-exports-" + std::to_string(getpid()));
  // The section headers come last: a file cut before them answers nothing at all.
  for (size_t size : {size_t{16}, size_t{64}, size_t{200}, whole.size() / 2}) {
    SCOPED_TRACE(size);
    std::ofstream(cut, std::ios::binary) << whole.substr(0, size);
    EXPECT_EQ(tools::ElfExports(cut.string(), "mainA"), std::nullopt);
  }
  // Section headers said to start a few bytes before the end of the file.
  std::string bad = whole;
  const uint64_t nearEnd = whole.size() - 10;
  const bool wide = whole[4] == 2;  // ELFCLASS64: e_shoff is 8 bytes at 0x28, else 4 at 0x20
  for (int i = 0; i < (wide ? 8 : 4); ++i)
    bad[(wide ? 0x28 : 0x20) + i] = static_cast<char>(nearEnd >> (8 * i));
  std::ofstream(cut, std::ios::binary) << bad;
  EXPECT_EQ(tools::ElfExports(cut.string(), "mainA"), std::nullopt);
  std::filesystem::remove(cut);
}

// Each text goes through both parsers. An item id reads bare digits as hex, while a number reads
// them as decimal unless 0x precedes them, so "10080003" gives 0x10080003 and 10080003. An empty
// optional stands for a refusal.
TEST(NumberParser, TakesWholeNumbersWithinThirtyTwoBitsOnly) {
  struct Case {
    const char *text;
    std::optional<uint32_t> id, number;
  };
  // Some rows pass only one parser. "4294967295" fits 32 bits as a decimal, but its ten digits are
  // too many for a hex id. "000000001" fails both: nine digits for an id, a leading zero for a
  // decimal.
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
  // The trace names the text in a failure message, since both expectations stand on the same lines
  // for every row.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tools::ParseItemId(c.text), c.id);
    EXPECT_EQ(tools::ParseNumber(c.text), c.number);
  }
}

// Runs the steps on a bar of 1000 blocks and returns everything it wrote, including anything its
// destructor might write, because the bar's scope ends before the stream is closed.
std::string Drawn(bool terminal, const std::function<void(tools::ProgressBar &)> &steps) {
  char *text = nullptr;
  size_t size = 0;
  FILE *out = open_memstream(&text, &size);
  {
    tools::ProgressBar bar(out, 1000, terminal);
    steps(bar);
  }
  // Closing the stream brings text and size up to date, so the string may only be built
  // afterwards. The buffer comes from malloc and belongs to the caller, hence the free.
  std::fclose(out);
  std::string drawn(text, size);
  free(text);
  return drawn;
}

// Outside text as every message shows it: each byte outside a well-formed character as \xHH,
// and a long value cut between characters.
TEST(ShownText, WritesTheBytesOfIllFormedCharactersAndCutsBetweenCharacters) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"plain.json", "plain.json"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa5"},
      {"out\xff.cap", "out\\xff.cap"},
      {"cut \xc3", "cut \\xc3"},                              // a character cut short
      {"\xc3\x28", "\\xc3("},                                  // a lead byte and no continuation
      {"\xc0\xaf", "\\xc0\\xaf"},                              // an overlong slash
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                    // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},            // past U+10FFFF
      {"\x80lone", "\\x80lone"},                               // a continuation byte alone
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},  // well-formed, kept
  };
  for (const Case &c : cases) {
    EXPECT_EQ(json_fields::ShownText(c.text), c.shown) << c.text;
    EXPECT_EQ(json_fields::WellFormedUtf8(c.text), c.text == c.shown) << c.text;
    EXPECT_TRUE(json_fields::WellFormedUtf8(json_fields::ShownText(c.text))) << c.text;
  }
  EXPECT_EQ(json_fields::CutBetweenCharacters("ab\xc3\xa9", 3), "ab");
  EXPECT_EQ(json_fields::CutBetweenCharacters("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(json_fields::CutBetweenCharacters("\xf0\x9f\x94\xa5!", 3), "");
  EXPECT_EQ(json_fields::QuotedStart("short", 40), "short");
  EXPECT_EQ(json_fields::QuotedStart(std::string(5000, '1'), 40), std::string(37, '1') + "...");
  EXPECT_EQ(json_fields::QuotedStart("abcd\xc3\xa9xyz", 8), "abcd...");
  // The field reader's shown value, whatever the value: at most 40 bytes, whole characters.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(json_fields::Shown(accents), "\"" + accents.substr(0, 36) + "...");
  nlohmann::json deep = nlohmann::json::array();
  for (int i = 0; i < 100000; ++i) deep = nlohmann::json::array({std::move(deep)});
  EXPECT_EQ(json_fields::Shown(deep), std::string(37, '[') + "...");
}

// A terminal bar returns to the start of the line with \r, so a shorter frame must blank out what
// the longer one left behind.
TEST(ProgressBar, RedrawsOverItsLongerFramesAndDrawsTheLastOnce) {
  std::string drawn = Drawn(true, [](tools::ProgressBar &bar) {
    bar.Show(1000);
    bar.Show(5);
    bar.Show(0);
    bar.Finish(0);
  });
  // "5 of 1000 blocks left" is one character shorter than "1000 of ...", "0 of" as long.
  const std::string last = "[" + std::string(40, '#') + "] 100%  0 of 1000 blocks left";
  // The three blanks cover the three digits by which 1000 is longer than 5. The share done is 995
  // of 1000, or 99.5 percent, and is rounded down to 99, so 100 is not shown while blocks remain.
  EXPECT_NE(drawn.find("99%  5 of 1000 blocks left   \r"), std::string::npos) << drawn;
  // Compares the tail, whose length is the last frame plus its newline. Finish therefore ends the
  // line without a \r after it.
  EXPECT_EQ(drawn.substr(drawn.size() - last.size() - 1), last + "\n") << drawn;
  // The first and last places found agree only if the frame occurs once: Show(0) has drawn it and
  // Finish(0) must not draw it again.
  EXPECT_EQ(drawn.find(last), drawn.rfind(last)) << drawn;

  // Nothing shown, nothing drawn: a call that wrote nothing has no bar.
  EXPECT_EQ(Drawn(true, [](tools::ProgressBar &bar) { bar.Finish(1000); }), "");
  // Into a pipe: a line per tenth, the last once.
  std::string piped = Drawn(false, [](tools::ProgressBar &bar) {
    // Sends 1000, 950 and so on down to 50, which is 20 calls. The step must divide 1000, because
    // left is unsigned and would wrap past zero instead of ending the loop.
    for (uint32_t left = 1000; left > 0; left -= 50) bar.Show(left);
    bar.Show(0);
    bar.Finish(0);
  });
  // 21 calls give 11 lines, one each for 0, 10, 20 and so on up to 100 percent; the calls halfway
  // between print nothing.
  EXPECT_EQ(std::count(piped.begin(), piped.end(), '\n'), 11) << piped;
  EXPECT_EQ(piped.find('\r'), std::string::npos);
}

TEST(ProgressBar, SaysTheModelledTimeLeftUntilTheLastBlock) {
  std::string drawn = Drawn(false, [](tools::ProgressBar &bar) {
    bar.Show(1000, 4.25);
    bar.Show(500, 45.0);
    bar.Show(100, 75.4);
    bar.Show(0, 0.0);
  });
  EXPECT_NE(drawn.find("1000 of 1000 blocks left, at most 4.2 s to go\n"), std::string::npos)
      << drawn;
  EXPECT_NE(drawn.find("500 of 1000 blocks left, at most 45 s to go\n"), std::string::npos);
  EXPECT_NE(drawn.find("100 of 1000 blocks left, at most 1 min 15 s to go\n"), std::string::npos);
  // The newline right after "left" proves that no time is given at the end. The earlier lines
  // carry a comma there and cannot match.
  EXPECT_NE(drawn.find("0 of 1000 blocks left\n"), std::string::npos) << drawn;
}

TEST(ItemRange, RefusesWhatLiesOutsideTheDescribedRange) {
  static const char *const kOptions[] = {"Disabled", "Auto"};
  ItemDescriptor choice{};
  choice.count = 2;
  choice.options = kOptions;
  ItemDescriptor scale{};  // the regulator's "DRAM Voltage": positions 0..160 of 100000 + p * 500
  scale.id = 0x03020019;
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
            "position 161 is beyond the item's 161 positions: 0..160 (1000 mV..1800 mV)");
  EXPECT_EQ(tools::RangeRefusal(reading, 10), "");
  EXPECT_EQ(tools::RangeRefusal(reading, 100), "");
  EXPECT_NE(tools::RangeRefusal(reading, 9), "");
  EXPECT_NE(tools::RangeRefusal(reading, 101), "");
  EXPECT_EQ(tools::RangeRefusal(open, 0xFFFFFFFF), "");
}

// Temperatures are held in tenths of a degree, so 450 prints as +45.0; fan speeds and voltages
// print as whole numbers. The unit follows from the id.
TEST(ReadingText, EachKindInItsUnitWithItsLimits) {
  struct Case {
    uint32_t id;
    uint32_t value, low, high;
    const char *text, *limits;
    bool within;
  };
  const Case cases[] = {
      {0x06030012, 450, 350, 1050, "+45.0 \u00B0C", "low = +35.0 \u00B0C, high = +105.0 \u00B0C",
       true},
      {0x06030014, static_cast<uint32_t>(-100), 350, 900, "-10.0 \u00B0C",
       "low = +35.0 \u00B0C, high = +90.0 \u00B0C", false},  // compared signed
      {0x06030014, static_cast<uint32_t>(-5), static_cast<uint32_t>(-50), 900, "-0.5 \u00B0C",
       "low = -5.0 \u00B0C, high = +90.0 \u00B0C", true},
      {0x06030014, 5, 0, 900, "+0.5 \u00B0C", "low = +0.0 \u00B0C, high = +90.0 \u00B0C", true},
      {0x06040013, 0, 200, 7200, "0 RPM", "low = 200 RPM, high = 7200 RPM", false},
      {0x06020061, 12000, 10800, 13200, "12000 mV", "low = 10800 mV, high = 13200 mV", true},
      {0x03060099, 42, 0, 100, "42", "low = 0, high = 100", true},  // a reading without a unit
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    ItemDescriptor d{};
    d.id = c.id;
    d.flags = ITEM_FLAG_READING;
    d.lowLimit = c.low;
    d.highLimit = c.high;
    EXPECT_EQ(tools::ReadingText(d, c.value), c.text);
    EXPECT_EQ(tools::ReadingLimits(d), c.limits);
    // Signed comparison matters here: -5 lies between -50 and 900, but as an unsigned number it
    // would be far above 900.
    EXPECT_EQ(tools::ReadingWithinLimits(d, c.value), c.within);
  }
  // Only readings have units: a setting of the same kind shows its scale position, which
  // for a voltage setting is in millivolts.
  ItemDescriptor setting{};
  // The flags stay zero, which makes this a setting. Position 3 from a minimum of 0 with a step of
  // 1 means 3.
  setting.id = 0x03020011;
  setting.step = 1;
  setting.count = 10;
  EXPECT_EQ(tools::UnitOf(setting), tools::ReadingUnit::None);
  EXPECT_FALSE(tools::IsSensorReading(setting));
  EXPECT_EQ(tools::ValueMeaning(setting, 3), "3 mV");
}

// What a run changed on the board comes back on a fresh default board, and what the
// file lacks stays at its default.
TEST(BoardState, VariablesAndRegulatorsComeBackOnAFreshBoard) {
  sim::Board &board = sim::board();
  sim::InstallDefaultBoard(board);
  auto &variables = board.Get<sim::VariableStore>();
  variables.SetByte(sim::guids::kSetup, u"Setup", 1, 1);
  // The attributes, 3, are stored along with the data and must survive the round trip too.
  variables.Set(sim::guids::kFtm, u"FTMActiveFlag", {1}, 3);
  // The erase must succeed, or the later check for a missing variable would prove nothing about
  // the saved state.
  ASSERT_TRUE(variables.Erase(sim::guids::kSaSetup, u"SaSetup"));
  sim::CpuRegulator(board).SetRegister(0x2B, 0x5A);
  // The second argument is an earlier state document; its unknown section must be carried into the
  // new one.
  nlohmann::json state = tools::BoardStateJson(board, {{"sections", {{"superio", {{"kept", 1}}}}}});
  EXPECT_EQ(state["sections"]["superio"]["kept"], 1);  // a section this build does not know

  // Resetting the board first means the values checked below can only come from the saved state.
  // Dumping and parsing sends it through text, as a file would.
  sim::InstallDefaultBoard(board);
  tools::ApplyBoardState(nlohmann::json::parse(state.dump()), board);
  const auto &restored = board.Get<sim::VariableStore>();
  EXPECT_EQ(restored.Byte(sim::guids::kSetup, u"Setup", 1), 1);
  ASSERT_NE(restored.Find(sim::guids::kFtm, u"FTMActiveFlag"), nullptr);
  EXPECT_EQ(restored.Find(sim::guids::kFtm, u"FTMActiveFlag")->attributes, 3u);
  EXPECT_EQ(restored.Find(sim::guids::kSaSetup, u"SaSetup"), nullptr);  // erased stays erased
  EXPECT_EQ(sim::CpuRegulator(board).Register(0x2B), 0x5A);

  // Every text is valid JSON, so the exception comes from applying it: a wrong version, a wrong
  // format, sections as an array, a bad GUID, and regulator data of two characters.
  for (const char *broken :
       {R"({"format": "board-state", "version": 2})", R"({"format": "other", "version": 1})",
        R"({"format": "board-state", "version": 1, "sections": [1]})",
        R"({"format": "board-state", "version": 1, "sections": {"variables":
                                 [{"guid": "not-a-guid", "nameUnits": [65], "data": "", "attributes": 7}]}})",
        R"({"format": "board-state", "version": 1, "sections": {"regulators":
                                 {"cpu": "00", "second": "00"}}})"}) {
    SCOPED_TRACE(broken);
    EXPECT_THROW(tools::ApplyBoardState(nlohmann::json::parse(broken), board), std::exception);
  }
}

// The standard's own examples, and a length whose padding takes a block of its own.
TEST(Sha256, HashesTheStandardsExamples) {
  struct Case {
    std::string input;
    const char *digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tools::Sha256Hex(reinterpret_cast<const uint8_t *>(c.input.data()), c.input.size()),
              c.digest)
        << c.input.size();
}

}  // namespace

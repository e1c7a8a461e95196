// The readings display refreshed in the tool's own loop, driven with waits that return at
// once: the count, the interval on the board's virtual clock, an interrupted wait, JSON.
#include "tools/brellis-host/service/sensor_watch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/buses/hardware_monitor.h"
#include "tests/support/brellis_host.h"

namespace {

class SensorWatch : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(sim::board()); }

  // Runs the loop into a memory stream; waits answer `waitAnswers` in turn, then true.
  std::string Watch(tools::WatchSetup setup, std::vector<bool> waitAnswers = {}) {
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    setup.out = out;
    setup.wait = [&](std::chrono::milliseconds interval) {
      EXPECT_EQ(interval.count(), 1000);
      bool answer = waits_ < waitAnswers.size() ? waitAnswers[waits_] : true;
      ++waits_;
      return answer;
    };
    {
      tools::PluginHost plugin(support::BrellisPath());
      shown_ = tools::WatchReadings(plugin, sim::board(), setup);
    }
    std::fclose(out);
    std::string result(text, size);
    free(text);
    return result;
  }
  static size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  size_t waits_ = 0;
  uint32_t shown_ = 0;
};

TEST_F(SensorWatch, RefreshesCountTimesOneVirtualSecondApart) {
  sim::board().Get<sim::HardwareMonitor>().SetDrift(true);
  tools::WatchSetup setup;
  setup.count = 3;
  std::string out = Watch(setup);
  EXPECT_EQ(shown_, 3u);
  EXPECT_EQ(waits_, 2u);  // none after the last
  EXPECT_EQ(sim::board().clock.Elapsed() / 1000, 2u);
  // Three blocks of the ten readings, apart by blank lines.
  EXPECT_EQ(Count(out, "CPU Core Voltage:"), 3u) << out;
  EXPECT_EQ(Count(out, "\n\n"), 2u) << out;
  EXPECT_NE(out.find("CPU Fan:"), std::string::npos);
  EXPECT_NE(out.find(" RPM  (low = 200 RPM, high = 7200 RPM)"), std::string::npos) << out;
  EXPECT_NE(out.find("+12V:                  12000 mV  (low = 10800 mV, high = 13200 mV)"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\033["), std::string::npos);  // no screen control into a pipe
  // The drifting CPU temperature moved between the refreshes (-1, 0, +1 degree of 45).
  EXPECT_NE(out.find("+44.0 \u00B0C"), std::string::npos) << out;
  EXPECT_NE(out.find("+45.0 \u00B0C"), std::string::npos) << out;
}

TEST_F(SensorWatch, AnInterruptedWaitEndsTheWatch) {
  tools::WatchSetup setup;  // count 0: until interrupted
  setup.terminal = true;
  std::string out = Watch(setup, {true, true, false});
  EXPECT_EQ(shown_, 3u);
  EXPECT_EQ(waits_, 3u);
  // On a terminal each refresh redraws the block in place.
  EXPECT_EQ(Count(out, "\033[H\033[2J"), 3u);
  EXPECT_EQ(Count(out, "DRAM Voltage:"), 3u);
}

TEST_F(SensorWatch, JsonIsOneDocumentPerRefresh) {
  tools::WatchSetup setup;
  setup.count = 2;
  setup.json = true;
  std::istringstream lines(Watch(setup));
  std::string line;
  uint32_t refresh = 0;
  while (std::getline(lines, line)) {
    nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["refresh"], ++refresh);
    ASSERT_EQ(j["readings"].size(), 10u);
    const auto &cpu = j["readings"][0];
    EXPECT_EQ(cpu["id"], "0x06030012");
    EXPECT_EQ(cpu["unit"], "\u00B0C");
    EXPECT_EQ(cpu["quantity"], 45.0);
    EXPECT_EQ(cpu["highLimitQuantity"], 105.0);
    EXPECT_EQ(j["readings"][3]["unit"], "RPM");
    EXPECT_EQ(j["readings"][3]["quantity"], 1500);
  }
  EXPECT_EQ(refresh, 2u);
}

}  // namespace

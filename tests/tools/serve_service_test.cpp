// The sensor service in this process, on the simulated board: samples are taken by the test
// one virtual second apart, and requests go to the service over loopback. The board's access
// log shows that no request reaches the plug-in, whatever the number of clients.
#include <gtest/gtest.h>

#include <atomic>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/buses/hardware_monitor.h"
#include "sim/firmware/global_lock.h"
#include "tests/support/brellis_host.h"
#include "tests/tools/serve_client.h"
#include "tools/brellis-host/items/item_output.h"
#include "tools/brellis-host/service/serve_http.h"
#include "tools/shared/exit_codes.h"

namespace {

using nlohmann::json;
using support::Fetch;
using support::RawExchange;

constexpr double kEpoch = 1.8e9;  // the virtual wall clock's start, in Unix seconds

class ServeService : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallDefaultBoard(sim::board()); }

  void Start(tools::HttpLimits limits = {}, size_t ringCapacity = 601) {
    plugin_ = std::make_unique<tools::PluginHost>(support::BrellisPath());
    history_ = std::make_unique<tools::SampleHistory>(ringCapacity);
    sampler_ = std::make_unique<tools::Sampler>(tools::ChooseSampledItems(*plugin_, {}),
                                                *history_, VirtualClock());
    tools::ServeSources sources;
    sources.facts = {"test board", 1, 600};
    sources.items = &sampler_->Items();
    sources.history = history_.get();
    sources.clock = VirtualClock();
    http_ = std::make_unique<tools::SensorHttpService>(sources, limits);
    port_ = http_->Bind({"127.0.0.1", 0});
    serving_ = std::thread([this] { http_->Serve(); });
  }

  void TearDown() override {
    if (http_) {
      http_->Stop();
      serving_.join();
    }
    http_.reset();
    sampler_.reset();
    plugin_.reset();
  }

  // The service's clocks follow the board's virtual time.
  static tools::ServeClock VirtualClock() {
    auto seconds = [] {
      auto lock = sim::board().Lock();
      return sim::board().clock.Elapsed() / 1000.0;
    };
    return {[seconds] { return kEpoch + seconds(); }, seconds};
  }
  static void Advance(uint64_t ms) {
    auto lock = sim::board().Lock();
    sim::board().clock.Advance(ms);
  }
  static size_t LogSize() {
    auto lock = sim::board().Lock();
    return sim::board().log.Size();
  }
  // One virtual second, then a sample.
  void Sample() {
    Advance(1000);
    sampler_->TakeSample();
  }
  const tools::SampledItem &Sampled(uint32_t id) const {
    for (const auto &s : sampler_->Items())
      if (s.item->info.id == id) return s;
    throw std::logic_error("not sampled");
  }
  std::string Metrics() { return Fetch(port_, "/metrics"); }
  json Json(const std::string &path) { return json::parse(Fetch(port_, path)); }

  std::unique_ptr<tools::PluginHost> plugin_;
  std::unique_ptr<tools::SampleHistory> history_;
  std::unique_ptr<tools::Sampler> sampler_;
  std::unique_ptr<tools::SensorHttpService> http_;
  std::thread serving_;
  int port_ = 0;
};

// `clients` threads request every route until told to stop; the count of failed requests.
struct Clients {
  Clients(int port, int clients) {
    for (int c = 0; c < clients; ++c)
      threads.emplace_back([this, port, c] {
        support::KeepAliveClient client(port);
        const char *paths[] = {"/metrics", "/api/sensors", "/api/history?seconds=5", "/"};
        for (int n = c; !stop; ++n) {
          int status = client.Get(paths[n % 4]);
          ++requests;
          if (status != 200) ++failed;
        }
      });
  }
  void Join() {
    stop = true;
    for (auto &t : threads) t.join();
  }
  std::atomic<bool> stop{false};
  std::atomic<int> requests{0}, failed{0};
  std::vector<std::thread> threads;
};

TEST_F(ServeService, SamplesTheReadingsAndTheFanModesButNotTheWriteOnlyWatchdog) {
  Start();
  std::vector<uint32_t> ids;
  for (const auto &s : sampler_->Items()) ids.push_back(s.item->info.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x06030012, 0x06030015, 0x06030014, 0x06040013,
                                        0x06040073, 0x06020011, 0x06020061, 0x06020062,
                                        0x06020063, 0x06020064, 0x04070010, 0x04070070,
                                        0x04060018, 0x04070078}));
  // Named items come last, once each; an id nobody registered is refused.
  auto named = tools::ChooseSampledItems(*plugin_, {0x10080003, 0x06030012, 0x10080003});
  EXPECT_EQ(named.size(), ids.size() + 1);
  EXPECT_EQ(named.back().item->info.id, 0x10080003u);
  EXPECT_EQ(named.back().kind, tools::SampledKind::Setting);
  EXPECT_THROW(tools::ChooseSampledItems(*plugin_, {0x12345678}), tools::UsageError);
}

// The test's clients all come from one address, and a batch's connections may still be
// closing on the service's side when the next batch opens its own: the per-address limit is
// not what these tests are about. Nor are the time limits: on a loaded machine under a
// sanitizer a client thread can wait longer than them for the processor, and the service
// would close its kept-alive connection just as it asks again.
tools::HttpLimits ManyClientsFromOneAddress() {
  tools::HttpLimits limits;
  limits.maxConnectionsPerAddress = 256;
  limits.requestTimeout = limits.writeTimeout = std::chrono::milliseconds(60000);
  return limits;
}

TEST_F(ServeService, PluginCallsPerSecondAreTheSameForOneAndForSixtyFourConcurrentClients) {
  Start(ManyClientsFromOneAddress());
  Sample();
  // Three virtual seconds with one client, three with sixty-four, three with none: the
  // board's log grows by the same number of operations, one sample's worth a second.
  auto threeSeconds = [&](int clients) {
    Clients load(port_, clients);
    while (load.requests < 20 * clients) std::this_thread::yield();
    size_t before = LogSize();
    for (int i = 0; i < 3; ++i) {
      Sample();
      const int seen = load.requests;
      while (load.requests < seen + clients) std::this_thread::yield();
    }
    size_t grown = LogSize() - before;
    load.Join();
    EXPECT_EQ(load.failed, 0) << clients << " clients";
    return grown;
  };
  const size_t alone = threeSeconds(0), one = threeSeconds(1), many = threeSeconds(64);
  EXPECT_GT(alone, 0u);
  EXPECT_EQ(one, alone);
  EXPECT_EQ(many, alone);
  // Between samples no request touches the board at all.
  size_t before = LogSize();
  Clients load(port_, 64);
  while (load.requests < 64 * 20) std::this_thread::yield();
  load.Join();
  EXPECT_EQ(LogSize(), before);
  EXPECT_EQ(load.failed, 0);
  EXPECT_EQ(sampler_->PluginCalls(), 10 * sampler_->Items().size());
  EXPECT_NE(Metrics().find("brellis_plugin_calls_total{board=\"test board\"} " +
                           std::to_string(10 * sampler_->Items().size()) + "\n"),
            std::string::npos);
}

TEST_F(ServeService, MetricsAreInBaseUnitsWithLimitsAlarmsAndReadResults) {
  Start();
  {
    auto lock = sim::board().Lock();
    sim::board().Get<sim::HardwareMonitor>().SetTemperature(
        sim::HardwareMonitor::kCpuTemperature, 110);
  }
  Sample();
  Advance(2500);  // the sample is 2.5 virtual seconds old when scraped
  const std::string text = Metrics();
  const std::string labels = ",board=\"test board\"} ";
  for (const char *line : {
           "brellis_temperature_celsius{sensor=\"CPU\",id=\"0x06030012\"%s110\n",
           "brellis_temperature_high_limit_celsius{sensor=\"CPU\",id=\"0x06030012\"%s105\n",
           "brellis_temperature_low_limit_celsius{sensor=\"MotherBoard\",id=\"0x06030014\"%s35\n",
           "brellis_sensor_alarm{sensor=\"CPU\",id=\"0x06030012\"%s1\n",
           "brellis_sensor_alarm{sensor=\"MotherBoard\",id=\"0x06030014\"%s0\n",
           "brellis_fan_speed_rpm{sensor=\"Chassis Fan\",id=\"0x06040073\"%s1100\n",
           "brellis_fan_speed_low_limit_rpm{sensor=\"CPU Fan\",id=\"0x06040013\"%s200\n",
           "brellis_voltage_volts{sensor=\"+12V\",id=\"0x06020061\"%s12\n",
           "brellis_voltage_volts{sensor=\"+3.3V\",id=\"0x06020063\"%s3.296\n",
           "brellis_voltage_high_limit_volts{sensor=\"+12V\",id=\"0x06020061\"%s13.2\n",
           "brellis_sensor_read_success{sensor=\"DRAM Voltage\",id=\"0x06020064\"%s1\n",
           "brellis_item_value{item=\"SYS fan PWM-DC\",id=\"0x04070078\"%s2\n",
           "brellis_item_read_success{item=\"CPU fan PWM-DC\",id=\"0x04060018\"%s1\n",
       }) {
    std::string expected = line;
    expected.replace(expected.find("%s"), 2, labels);
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "in\n" << text;
  }
  const auto sample = history_->Latest();
  for (const std::string &line :
       {std::string("brellis_sample_age_seconds{board=\"test board\"} 2.5\n"),
        "brellis_sample_timestamp_seconds{board=\"test board\"} " +
            tools::MetricNumber(sample->wallSeconds) + "\n",
        std::string("brellis_samples_total{board=\"test board\"} 1\n"),
        std::string("brellis_sample_interval_seconds{board=\"test board\"} 1\n")})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  // Every family says what it is, once.
  std::regex family("^# TYPE (\\S+) (gauge|counter)$", std::regex::multiline);
  size_t families = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), family);
       it != std::sregex_iterator(); ++it, ++families)
    EXPECT_NE(text.find("# HELP " + (*it)[1].str() + " "), std::string::npos);
  EXPECT_EQ(families, 20u);
}

TEST_F(ServeService, PromtoolFindsNoFaultBeforeTheFirstSampleNorAfterIt) {
  Start();
  std::vector<std::string> pages{Metrics()};
  Sample();
  pages.push_back(Metrics());
  {
    auto lock = sim::board().Lock();
    sim::board().Get<sim::FirmwareLockAgent>().HoldForever();
  }
  Sample();  // every reading failed
  pages.push_back(Metrics());
  for (const auto &page : pages) {
    std::string said;
    EXPECT_EQ(support::RunWithInput("promtool check metrics", page, &said), 0)
        << said << "\nof\n" << page;
  }
}

TEST_F(ServeService, AFailedReadIsServedAsFailedNeverAsTheValueBeforeIt) {
  Start();
  std::FILE *log = std::tmpfile();
  sampler_->LogTo(log);
  Sample();
  {
    auto lock = sim::board().Lock();
    sim::board().Get<sim::FirmwareLockAgent>().HoldForever();
  }
  Sample();
  const std::string text = Metrics();
  EXPECT_EQ(text.find("brellis_temperature_celsius{"), std::string::npos) << text;
  EXPECT_EQ(text.find("brellis_sensor_alarm{"), std::string::npos) << text;
  EXPECT_NE(text.find("brellis_sensor_read_success{sensor=\"CPU\",id=\"0x06030012\",board=\"test "
                      "board\"} 0\n"),
            std::string::npos);
  // The limits are the item's own and stay.
  EXPECT_NE(text.find("brellis_temperature_high_limit_celsius{sensor=\"CPU\""), std::string::npos);
  const json sensors = Json("/api/sensors");
  for (const auto &r : sensors["readings"]) {
    EXPECT_EQ(r["resultName"], "RESULT_NO_ANSWER") << r;
    EXPECT_FALSE(r.contains("quantity") || r.contains("value") || r.contains("alarm")) << r;
  }
  json history = Json("/api/history");
  ASSERT_EQ(history["samples"].size(), 2u);
  EXPECT_EQ(history["samples"][0]["quantities"][0], 45.0);
  EXPECT_TRUE(history["samples"][1]["quantities"][0].is_null());
  {
    auto lock = sim::board().Lock();
    sim::board().Get<sim::FirmwareLockAgent>().Release();
  }
  Sample();
  EXPECT_NE(Metrics().find("brellis_temperature_celsius{sensor=\"CPU\""), std::string::npos);
  Sample();
  // Said once when the reads began to fail and once when they came back, not per sample.
  std::rewind(log);
  std::string logged;
  for (int c; (c = std::fgetc(log)) != EOF;) logged += static_cast<char>(c);
  std::fclose(log);
  EXPECT_NE(logged.find("serve: CPU (06030012) cannot be read: RESULT_NO_ANSWER; it is served as "
                        "failed until a read succeeds\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("serve: CPU (06030012) is read again\n"), std::string::npos) << logged;
  auto count = [&](const std::string &what) {
    size_t n = 0;
    for (size_t at = logged.find(what); at != std::string::npos; at = logged.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("cannot be read"), 10u);  // every reading, and the settings that failed
  EXPECT_EQ(count("is read again"), count("cannot be read"));
  EXPECT_EQ(count("\n"), 2 * count("cannot be read"));
}

// A sampler that has stopped (a replay used up) or is stuck: after three intervals without a
// new sample its readings are no longer served as values, and a new sample brings them back.
TEST_F(ServeService, AStaleSampleIsNoLongerServedAsCurrent) {
  Start();
  Sample();
  auto readings = [&] { return Metrics().find("brellis_temperature_celsius{") != std::string::npos; };
  Advance(3000);  // three intervals: still current
  EXPECT_TRUE(readings());
  EXPECT_NE(Metrics().find("brellis_sampler_up{board=\"test board\"} 1\n"), std::string::npos);
  EXPECT_EQ(Json("/api/sensors")["sample"]["stale"], false);
  Advance(100);
  const std::string text = Metrics();
  for (const char *gone : {"brellis_temperature_celsius{", "brellis_fan_speed_rpm{", "brellis_sensor_alarm{",
                           "brellis_sensor_read_success{", "brellis_item_value{", "brellis_item_read_success{"})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone << " in\n" << text;
  for (const char *kept : {"brellis_sampler_up{board=\"test board\"} 0\n",
                           "brellis_sample_age_seconds{board=\"test board\"} 3.",
                           "brellis_temperature_high_limit_celsius{sensor=\"CPU\"", "brellis_samples_total{"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  std::string said;
  EXPECT_EQ(support::RunWithInput("promtool check metrics", text, &said), 0) << said;
  const json sensors = Json("/api/sensors");
  EXPECT_EQ(sensors["sample"]["stale"], true);
  EXPECT_NEAR(sensors["sample"]["ageSeconds"].get<double>(), 3.1, 1e-9);
  Sample();
  EXPECT_TRUE(readings());
  EXPECT_EQ(Json("/api/sensors")["sample"]["stale"], false);
}

TEST_F(ServeService, JsonReadingsAreTheSensorsCommandsOwnWithTheirAlarm) {
  Start();
  Sample();
  json doc = Json("/api/sensors");
  EXPECT_EQ(doc["format"], "brellis-sensors");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["board"], "test board");
  EXPECT_EQ(doc["sample"]["sequence"], 1);
  EXPECT_EQ(doc["sample"]["time"], history_->Latest()->wallSeconds);
  EXPECT_GE(history_->Latest()->wallSeconds, kEpoch + 1);
  ASSERT_EQ(doc["readings"].size(), 10u);
  // The same virtual second, so a direct read gives the sample's values.
  for (const auto &r : doc["readings"]) {
    const tools::HostItem *item = plugin_->Find(std::stoul(r["id"].get<std::string>(), nullptr, 16));
    ASSERT_NE(item, nullptr);
    json direct = tools::ItemJson(item->info, item->Get());
    json served = r;
    EXPECT_EQ(served["alarm"], false);
    served.erase("alarm");
    EXPECT_EQ(served, direct);
  }
  json items = Json("/api/items");
  EXPECT_EQ(items["format"], "brellis-items");
  ASSERT_EQ(items["items"].size(), sampler_->Items().size());
  EXPECT_EQ(items["items"][13]["name"], "SYS fan PWM-DC");
  EXPECT_EQ(items["items"][13]["sampledAs"], "setting");
  EXPECT_EQ(items["items"][13]["value"], 2);
  EXPECT_EQ(items["items"][0]["sampledAs"], "reading");
}

TEST_F(ServeService, HistoryReachesBackAsFarAsAskedAndTheRingKeeps) {
  Start({}, 4);
  for (int i = 0; i < 5; ++i) Sample();
  auto sequences = [&](const std::string &query) {
    std::vector<int> out;
    const json doc = Json("/api/history" + query);
    for (const auto &s : doc["samples"]) out.push_back(s["sequence"]);
    return out;
  };
  EXPECT_EQ(sequences(""), (std::vector<int>{2, 3, 4, 5}));  // a ring of four
  EXPECT_EQ(sequences("?seconds=2"), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(sequences("?seconds=0"), (std::vector<int>{5}));
  EXPECT_EQ(sequences("?seconds=99999"), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(sequences("?seconds=4294967296"), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(sequences("?seconds=99999999999999999999"), (std::vector<int>{2, 3, 4, 5}));
  json doc = Json("/api/history?seconds=1");
  EXPECT_EQ(doc["format"], "brellis-history");
  ASSERT_EQ(doc["sensors"].size(), 10u);
  EXPECT_EQ(doc["sensors"][6], (json{{"id", "0x06020061"}, {"name", "+12V"}, {"unit", "mV"}}));
  EXPECT_EQ(doc["samples"][1]["quantities"][6], 12000);
  for (const char *bad : {"?seconds=", "?seconds", "?seconds=-1", "?seconds=1.5", "?seconds=abc",
                          "?seconds=1e3"}) {
    int status = 0;
    Fetch(port_, std::string("/api/history") + bad, &status);
    EXPECT_EQ(status, 400) << bad;
  }
}

TEST_F(ServeService, BadRequestsAreAnsweredOrClosedAndTheServiceGoesOn) {
  tools::HttpLimits limits;
  limits.requestTimeout = std::chrono::milliseconds(300);
  Start(limits);
  Sample();
  // The limits are those of the docs: each status is exact, and every refusal ends its
  // connection.
  auto headers = [](int count, size_t size) {
    std::string text = "GET /metrics HTTP/1.1\r\nHost: a\r\n";
    for (int i = 1; i < count; ++i) text += "X-" + std::to_string(i) + ": " + std::string(size, 'v') + "\r\n";
    return text + "\r\n";
  };
  auto line = [](size_t bytes) {  // a request line of so many bytes, without its CRLF
    return "GET /metrics?" + std::string(bytes - 22, 'q') + " HTTP/1.1";
  };
  struct Case {
    const char *what;
    std::string request;
    int status;  // 0: closed without an answer
  } cases[] = {
      {"one header of 8,192 bytes", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Big: " +
                                        std::string(8192, 'a') + "\r\n\r\n", 200},
      {"64 headers", headers(64, 10), 200},
      {"65 headers", headers(65, 10), 431},
      {"a request line of 8 KiB", line(8 * 1024) + "\r\nHost: a\r\n\r\n", 200},
      {"a request line of 8 KiB and a byte", line(8 * 1024 + 1) + "\r\nHost: a\r\n\r\n", 414},
      {"a request line of 20 KB", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
      {"headers of 16 KiB", headers(4, 16 * 1024 / 3 - 30), 200},
      {"headers beyond 16 KiB", headers(4, 16 * 1024 / 3), 431},
      {"a header of 20 KB", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Big: " +
                                std::string(20000, 'a') + "\r\n\r\n", 431},
      {"a header of 100 KB", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Big: " +
                                 std::string(100000, 'a') + "\r\n\r\n", 431},
      {"a space before a header's colon", "GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"a header line without a colon", "GET /metrics HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET /metrics HTTP/1.1\r\n\r\n", 400},
      {"two Host headers", "GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"two different Content-Length headers",
       "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n", 400},
      {"Content-Length with Transfer-Encoding",
       "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"a Content-Length that is no number", "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 1x\r\n\r\n", 400},
      {"an unknown method", "BREW /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 405},
      {"DELETE", "DELETE /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 405},
      {"POST with a body", "POST /api/sensors HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nx=1", 405},
      {"GET with a body", "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\n\r\nx=1", 413},
      {"a body too large", "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 100000000\r\n\r\n", 413},
      {"a chunked body", "GET /metrics HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
      {"/../", "GET /../../etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404},
      {"/%2e%2e/", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n", 404},
      {"a route behind ..", "GET /api/../metrics HTTP/1.1\r\nHost: a\r\n\r\n", 404},
      {"an unknown path", "GET /admin HTTP/1.1\r\nHost: a\r\n\r\n", 404},
      {"half a request", "GET /metrics HTTP/1.1\r\nHost: a\r\n", 0},
      {"half a request line", "GET /metr", 0},
      {"bytes that are no request", std::string("\x00\x01\x02\xff\r\n\r\n", 8), 0},
  };
  for (const Case &c : cases) {
    // Each is answered or closed: none leaves the client waiting (-1) until it gives up.
    support::Exchange e = RawExchange(port_, c.request);
    EXPECT_EQ(e.Status(), c.status) << c.what << ": " << e.answer.substr(0, 200);
    if (c.status >= 400 && c.status != 404) {
      EXPECT_NE(e.answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.what;
    }
    int after = 0;
    Fetch(port_, "/metrics", &after);
    EXPECT_EQ(after, 200) << "after " << c.what;
  }
  // A request that trickles in a byte at a time, each well within any wait for one read, is
  // cut off at its deadline all the same (the client would go on for 30 times as long).
  std::string endless = "GET /metrics HTTP/1.1\r\nHost: a\r\n" + std::string(5000, 'X');
  EXPECT_TRUE(support::TrickleUntilCut(port_, endless, std::chrono::milliseconds(20),
                                       std::chrono::milliseconds(10000)));
  int after = 0;
  Fetch(port_, "/metrics", &after);
  EXPECT_EQ(after, 200);
}

TEST_F(ServeService, ConnectionsBeyondTheLimitsAreClosedOrWaitForAPlace) {
  tools::HttpLimits limits;
  limits.maxConnections = 3;
  limits.maxConnectionsPerAddress = 2;
  Start(limits);
  Sample();
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n";
  // Two kept-alive connections from one address hold its places: a third from there is
  // closed unanswered, while another address is served.
  std::vector<std::unique_ptr<support::KeepAliveClient>> held;
  for (const char *from : {"127.0.0.1", "127.0.0.1"}) {
    held.push_back(std::make_unique<support::KeepAliveClient>(port_, from));
    EXPECT_EQ(held.back()->Get("/metrics"), 200) << from;
  }
  support::Exchange refused = RawExchange(port_, request, std::chrono::milliseconds(3000), "127.0.0.1");
  EXPECT_TRUE(refused.ended);
  EXPECT_EQ(refused.Status(), 0) << refused.answer;
  held.push_back(std::make_unique<support::KeepAliveClient>(port_, "127.0.0.2"));
  EXPECT_EQ(held.back()->Get("/metrics"), 200);
  // All three places taken: a connection waits, unread, until one is free.
  support::Exchange waiting = RawExchange(port_, request, std::chrono::milliseconds(300), "127.0.0.3");
  EXPECT_EQ(waiting.Status(), -1) << waiting.answer;
  held.clear();
  int status = 0;
  for (int tries = 0; tries < 250 && status != 200; ++tries) {
    Fetch(port_, "/metrics", &status);
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(status, 200);
}

// Counted in work, not in seconds: the sampler takes samples as fast as it can while 64
// clients make twenty requests each, so that every request meets a history being appended to.
TEST_F(ServeService, SixtyFourConcurrentClientsWhileTheSamplerRuns) {
  Start(ManyClientsFromOneAddress());
  Sample();
  std::atomic<bool> stop{false};
  std::atomic<int> samples{0};
  std::thread sampling([&] {
    while (!stop) {
      Sample();
      ++samples;
    }
  });
  Clients load(port_, 64);
  while (load.requests < 64 * 20 || samples < 20) std::this_thread::yield();
  load.Join();
  stop = true;
  sampling.join();
  EXPECT_EQ(load.failed, 0);
  EXPECT_GE(load.requests, 64 * 20);
}

TEST_F(ServeService, ThePageAndWhatItLoadsComeFromTheService) {
  Start();
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script src=\"/live.js\""), std::string::npos);
  EXPECT_EQ(page->body.find("http"), std::string::npos);  // nothing from elsewhere
  for (const char *path : {"/live.js", "/live.css"}) {
    auto res = client.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
  }
  auto head = client.Head("/metrics");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
}

TEST(ServeListenAddress, TakesNumericAddressesWithTheirPortOnly) {
  struct Case {
    const char *text;
    const char *host;  // null: refused
    int port;
  } cases[] = {
      {"127.0.0.1:9710", "127.0.0.1", 9710}, {"0.0.0.0:0", "0.0.0.0", 0},
      {"[::1]:80", "::1", 80},              {"[::]:65535", "::", 65535},
      {"localhost:9710", nullptr, 0},        {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},            {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},          {"::1:80", nullptr, 0},
      {"127.0.0.1:80x", nullptr, 0},         {"1.2.3.4.5:80", nullptr, 0},
  };
  for (const Case &c : cases) {
    if (!c.host) {
      EXPECT_THROW(tools::ParseListenAddress(c.text), tools::UsageError) << c.text;
      continue;
    }
    tools::ListenAddress a = tools::ParseListenAddress(c.text);
    EXPECT_EQ(a.host, c.host) << c.text;
    EXPECT_EQ(a.port, c.port) << c.text;
  }
  EXPECT_EQ(tools::ParseListenAddress("[::1]:80").Text(), "[::1]:80");
}

// Only these are kept from other machines; serve warns on any other.
TEST(ServeListenAddress, LoopbackIsThisMachineOnly) {
  for (const char *host : {"127.0.0.1", "127.1.2.3", "::1"}) EXPECT_TRUE(tools::IsLoopback({host, 1})) << host;
  for (const char *host : {"0.0.0.0", "::", "10.0.0.7", "128.0.0.1", "::ffff:127.0.0.1", "fe80::1"})
    EXPECT_FALSE(tools::IsLoopback({host, 1})) << host;
}

}  // namespace

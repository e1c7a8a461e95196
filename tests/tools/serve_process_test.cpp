// brellis-host serve as a user runs it: a process on loopback with a short interval, stopped
// by a signal, and its page loaded in a headless Chromium.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/board.h"
#include "tests/drivers/fake_root.h"
#include "tests/support/tool_run.h"
#include "tests/tools/chromium_page.h"
#include "tests/tools/serve_client.h"

extern char **environ;

namespace {

using std::chrono::milliseconds;

// The tool in a process of its own, its standard output read through a pipe.
class ServeProcess {
 public:
  // `errors`: a file for its standard error, when the test reads it.
  explicit ServeProcess(std::vector<std::string> args, const std::string &errors = "") {
    args.insert(args.begin(), {BRELLIS_HOST_TOOL, "serve"});
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    // The first line names the port.
    std::string line = ReadUntil("\n", milliseconds(20000));
    std::smatch m;
    if (std::regex_search(line, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/")))
      port_ = std::stoi(m[1]);
  }
  ~ServeProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string &Output() const { return output_; }

  // Sends the signal and waits at most `limit` for the exit, calling `meanwhile` between two
  // looks; the exit status, or -1 when it did not come.
  int StopWithin(int signal, milliseconds limit, const std::function<void()> &meanwhile) {
    const auto end = std::chrono::steady_clock::now() + limit;
    ::kill(pid_, signal);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() >= end) return -1;
      meanwhile();
      std::this_thread::sleep_for(milliseconds(10));
    }
    exited_ = true;
    ReadUntil("\0", milliseconds(2000));  // the rest of the output, to its end
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Sends the signal and waits for the exit; the exit status, or -1.
  int StopWith(int signal) {
    ::kill(pid_, signal);
    ReadUntil("\0", milliseconds(20000));  // to the end of the output
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string ReadUntil(const char *marker, milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!*marker || output_.find(marker) == std::string::npos) {
      auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      output_.append(chunk, static_cast<size_t>(n));
    }
    return output_;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  bool exited_ = false;
  std::string output_;
};

bool PortIsFree(int port) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(sock);
  return free;
}

// Asks `done` again and again (in real time: the other processes keep their own clocks)
// until it holds; the limit is far beyond what a loaded machine under a sanitizer takes and
// only guards against a wait forever.
bool PollUntil(const std::function<bool()> &done, milliseconds every = milliseconds(50),
               milliseconds limit = milliseconds(90000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(every);
  }
}

// Waits for the service's n-th sample.
bool AwaitSamples(int port, int n) {
  return PollUntil([&] {
    std::string text = support::Fetch(port, "/api/sensors");
    if (text.empty()) return false;
    auto doc = nlohmann::json::parse(text);
    return !doc["sample"].is_null() && doc["sample"]["sequence"] >= n;
  });
}

TEST(ServeProcess, StopsOnSigintAndSigtermAndReleasesItsPort) {
  for (int signal : {SIGTERM, SIGINT}) {
    ServeProcess serve({"--listen", "127.0.0.1:0", "--interval", "0.2"});
    ASSERT_GT(serve.Port(), 0) << serve.Output();
    EXPECT_NE(serve.Output().find("serving 14 items on http://127.0.0.1:"), std::string::npos);
    ASSERT_TRUE(AwaitSamples(serve.Port(), 2));
    EXPECT_FALSE(PortIsFree(serve.Port()));
    EXPECT_EQ(serve.StopWith(signal), 0) << serve.Output();
    EXPECT_NE(serve.Output().find("stopped after "), std::string::npos) << serve.Output();
    EXPECT_TRUE(PortIsFree(serve.Port())) << "signal " << signal;
  }
}

// Clients do not keep it running: one that holds a kept-alive connection open after an
// answer, and one that asks every 100 ms, before the signal and after it. The sampler stops
// with the signal, so the samples it counts at the end are those there were when the
// signal came (and the one being taken), and those it took while the test, starved of the
// processor, had not yet sent the signal. The exit comes well within the bound, which is
// generous for a loaded machine under a sanitizer and still far below the twenty seconds
// and more that a service held open by its clients would stay.
TEST(ServeProcess, StopsAtOnceWhateverItsClientsDo) {
  for (milliseconds every : {milliseconds(0), milliseconds(100)}) {
    ServeProcess serve({"--listen", "127.0.0.1:0", "--interval", "0.2"});
    ASSERT_GT(serve.Port(), 0) << serve.Output();
    ASSERT_TRUE(AwaitSamples(serve.Port(), 2));
    support::KeepAliveClient client(serve.Port());
    auto last = std::chrono::steady_clock::now();
    auto ask = [&] {
      if (every.count() == 0 || std::chrono::steady_clock::now() - last < every) return;
      client.Get("/api/sensors");
      last = std::chrono::steady_clock::now();
    };
    ASSERT_EQ(client.Get("/api/sensors"), 200);  // the connection stays open after it
    for (int i = 0; i < 3 && every.count() > 0; ++i) {
      std::this_thread::sleep_for(every);
      ASSERT_EQ(client.Get("/api/sensors"), 200);
    }
    const auto asked = std::chrono::steady_clock::now();
    const std::string sensors = support::Fetch(serve.Port(), "/api/sensors");
    const int sequence = nlohmann::json::parse(sensors)["sample"]["sequence"];
    // Intervals gone by since the question, in which the sampler rightly went on.
    const int meantime =
        static_cast<int>((std::chrono::steady_clock::now() - asked) / milliseconds(200));
    const int status = serve.StopWithin(SIGTERM, milliseconds(10000), ask);
    ASSERT_EQ(status, 0) << "every " << every.count() << " ms: " << serve.Output();
    std::smatch m;
    const std::string output = serve.Output();
    ASSERT_TRUE(std::regex_search(output, m, std::regex("stopped after ([0-9]+) samples")));
    EXPECT_LE(std::stoi(m[1]), sequence + 2 + meantime) << output;
    EXPECT_TRUE(PortIsFree(serve.Port()));
  }
}

TEST(ServeProcess, RefusesWhatItCannotServe) {
  struct Case {
    std::string args, says;
  } cases[] = {
      {"--listen localhost:9710", "numeric address"},
      {"--listen 127.0.0.1:99999", "is not ADDR:PORT"},
      {"--interval 0.1", "--interval: between 0.2 and 3600 seconds"},
      {"--interval 1 --history 0.5", "--history: at least one interval"},
      {"--items 12345678 --listen 127.0.0.1:0", "--items: no registered item 12345678"},
      {"--max-connections 0", "--max-connections: between 1 and 4096"},
      {"--max-connections-per-address 0", "--max-connections-per-address: between 1 and 4096"},
      {"--json", "serve does not use it"},
  };
  for (const Case &c : cases) {
    support::ToolRun run = support::RunTool(BRELLIS_HOST_TOOL, "serve " + c.args);
    EXPECT_EQ(run.exitCode, 2) << c.args << "\n" << run.Both();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
  }
}

TEST(ServeProcess, AnAddressInUseIsAFileError) {
  ServeProcess first({"--listen", "127.0.0.1:0"});
  ASSERT_GT(first.Port(), 0);
  support::ToolRun second = support::RunTool(
      BRELLIS_HOST_TOOL, "serve --listen 127.0.0.1:" + std::to_string(first.Port()));
  EXPECT_EQ(second.exitCode, 2);
  EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.Port())),
            std::string::npos)
      << second.err;
  EXPECT_EQ(first.StopWith(SIGTERM), 0);
}

// The samples a recorded run took are what a replay of it serves: as many, with the same
// readings; then the recording is used up, sampling stops, and the run ends as a replay that
// left its recording does (exit 1).
TEST(ServeProcess, AReplayServesTheRecordedSamplesThenStopsSampling) {
  support::ScratchDirectory scratch;
  const std::string recording = (scratch.Path() / "serve.jsonl").string();
  std::string recorded;
  int samples = 0;
  {
    ServeProcess serve({"--record", recording, "--listen", "127.0.0.1:0", "--interval", "0.2"});
    ASSERT_GT(serve.Port(), 0) << serve.Output();
    ASSERT_TRUE(AwaitSamples(serve.Port(), 3));
    ASSERT_EQ(serve.StopWith(SIGTERM), 0) << serve.Output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(serve.Output(), m, std::regex("stopped after ([0-9]+) samples")));
    samples = std::stoi(m[1]);
  }
  const std::string errors = (scratch.Path() / "errors.txt").string();
  ServeProcess replay({"--driver", "replay:" + recording, "--listen", "127.0.0.1:0",
                       "--interval", "0.2"}, errors);
  ASSERT_GT(replay.Port(), 0) << replay.Output();
  ASSERT_TRUE(AwaitSamples(replay.Port(), samples));
  // Five intervals more, in which a sampler that went on would have taken five samples.
  std::this_thread::sleep_for(milliseconds(1000));
  const auto doc = nlohmann::json::parse(support::Fetch(replay.Port(), "/api/sensors"));
  EXPECT_EQ(doc["board"], "Q710R-LX M2");
  EXPECT_EQ(doc["readings"][6]["name"], "+12V");
  EXPECT_EQ(doc["readings"][6]["quantity"], 12000);
  // Five intervals without a sample: stale, and no longer exported as current readings.
  EXPECT_EQ(doc["sample"]["stale"], true);
  const std::string metrics = support::Fetch(replay.Port(), "/metrics");
  EXPECT_EQ(metrics.find("brellis_temperature_celsius{"), std::string::npos) << metrics;
  EXPECT_EQ(metrics.find("brellis_sensor_read_success{"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("brellis_sampler_up{board=\"Q710R-LX M2\"} 0\n"), std::string::npos) << metrics;
  // Sampling has stopped at the recording's end: the ring keeps the recorded samples only.
  const auto history = nlohmann::json::parse(support::Fetch(replay.Port(), "/api/history"));
  EXPECT_EQ(history["samples"].back()["sequence"], samples);
  EXPECT_EQ(replay.StopWith(SIGTERM), 1) << replay.Output();
  // Said once each on standard error: that sampling stopped, and that its sample went stale.
  std::ifstream said(errors);
  const std::string logged((std::istreambuf_iterator<char>(said)), {});
  EXPECT_NE(logged.find("serve: sampling stopped after " + std::to_string(samples) + " samples"),
            std::string::npos) << logged;
  EXPECT_NE(logged.find("serve: no new sample for "), std::string::npos) << logged;
  EXPECT_NE(replay.Output().find("stopped after " + std::to_string(samples) + " samples"),
            std::string::npos)
      << replay.Output();
}

// On the Linux provider (against a fake root of the simulated board's devices), as a dry
// run: the service samples and serves, writes nothing, and lists at its end what the dry run
// held back, as every command on that driver does.
TEST(ServeProcess, OnTheLinuxDriverItServesAndWritesNothing) {
  sim::InstallDefaultBoard(sim::board());
  support::FakeRoot root(sim::board());
  const std::string before = root.Digest();
  ServeProcess serve({"--driver", "linux", "--root", root.Path(), "--listen", "127.0.0.1:0",
                      "--interval", "0.2", "--board-label", "node7"});
  ASSERT_GT(serve.Port(), 0) << serve.Output();
  ASSERT_TRUE(AwaitSamples(serve.Port(), 2));
  const std::string metrics = support::Fetch(serve.Port(), "/metrics");
  EXPECT_NE(metrics.find("brellis_sensor_read_success{sensor=\"CPU\",id=\"0x06030012\","
                         "board=\"node7\"} "),
            std::string::npos)
      << metrics;
  EXPECT_EQ(serve.StopWith(SIGTERM), 0) << serve.Output();
  EXPECT_EQ(root.Digest(), before) << "a dry run changes no file";
}

// chromium on PATH, with the switches a headless run on a build machine wants: no sandbox
// only as root (where it cannot have one), nothing fetched from outside, a fresh profile.
// `--virtual-time-budget` runs the page's clock ahead of the service's: 1.5 s of it, less
// than the three intervals of a service sampling once a second after which the page would
// rightly call its readings stale.
std::string Chromium(const std::filesystem::path &profile, const std::string &what,
                     const std::string &url) {
  std::string command = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                        "--disable-background-networking --disable-component-update "
                        "--disable-sync --hide-scrollbars --window-size=1280,1000 "
                        "--virtual-time-budget=1500 --user-data-dir=" +
                        support::Quote(profile.string()) + " ";
  if (::geteuid() == 0) command += "--no-sandbox ";
  command += what + " " + support::Quote(url) + " 2>/dev/null";
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  char chunk[4096];
  size_t n;
  while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  if (pipe) pclose(pipe);
  return out;
}

TEST(ServeProcess, ChromiumShowsEveryReadingWithItsUnitAndChartsWithPoints) {
  ASSERT_EQ(std::system("command -v chromium >/dev/null"), 0)
      << "chromium is not on PATH: run scripts/install-deps.sh";
  ServeProcess serve({"--listen", "127.0.0.1:0", "--interval", "1"});
  ASSERT_GT(serve.Port(), 0) << serve.Output();
  ASSERT_TRUE(AwaitSamples(serve.Port(), 3));
  const std::string url = "http://127.0.0.1:" + std::to_string(serve.Port()) + "/";
  support::ScratchDirectory scratch;
  const std::string dom = Chromium(scratch.Path() / "profile", "--dump-dom", url);
  const auto readings = nlohmann::json::parse(support::Fetch(serve.Port(), "/api/sensors"))["readings"];
  ASSERT_EQ(readings.size(), 10u);
  for (const auto &r : readings) {
    const std::string id = r["id"], name = r["name"], unit = r["unit"];
    std::smatch row;
    ASSERT_TRUE(std::regex_search(dom, row, std::regex("<tr data-id=\"" + id + "\"[^>]*>(.*?)</tr>")))
        << id << " has no row in\n" << dom;
    const std::string cells = row[1];
    EXPECT_NE(cells.find("<td class=\"name\">" + name + "</td>"), std::string::npos) << cells;
    // The value with its unit: "+45.0 °C", "1500 RPM", "12000 mV".
    std::regex value("<td class=\"value\">[+-]?[0-9]+(\\.[0-9])? " + std::regex_replace(unit, std::regex("[+.]"), "\\$&") + "</td>");
    EXPECT_TRUE(std::regex_search(cells, value)) << cells;
    EXPECT_NE(cells.find("<td class=\"state\">ok</td>"), std::string::npos) << cells;
    std::smatch line;
    ASSERT_TRUE(std::regex_search(
        dom, line, std::regex("<polyline class=\"series\" data-id=\"" + id + "\" points=\"([^\"]*)\"")))
        << id << " has no chart line";
    // At least the three samples there were when the page loaded.
    EXPECT_GE(std::count(line[1].first, line[1].second, ','), 3) << line[1];
  }
  for (const char *chart : {"chart-temperatures", "chart-fans", "chart-voltages-low", "chart-voltages-high"})
    EXPECT_NE(dom.find(std::string("id=\"") + chart + "\""), std::string::npos) << chart;
  // The picture a person would see, kept beside the build for whoever looks at the run.
  const std::filesystem::path shot = SERVE_SCREENSHOT;
  std::filesystem::remove(shot);
  Chromium(scratch.Path() / "profile-shot", "--screenshot=" + support::Quote(shot.string()), url);
  ASSERT_TRUE(std::filesystem::exists(shot));
  std::ifstream png(shot, std::ios::binary);
  std::string signature(8, '\0');
  png.read(signature.data(), 8);
  EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(serve.StopWith(SIGTERM), 0);
}

// The page ages the sample on its own clock: with the service stopped (SIGSTOP, its fetches
// unanswered) and then gone, every row turns stale and the status says so, in its warning
// colour; with the service going on again, the rows are live again. One sample a second: a
// live page is then stale only after three seconds without one, which a busy machine does
// not reach, where at the shortest interval a page and a service starved of the processor
// for 0.6 s would already look stale while running.
TEST(ServeProcess, ThePageMarksItsReadingsStaleWhenTheServiceStopsOrGoes) {
  ServeProcess serve({"--listen", "127.0.0.1:0", "--interval", "1"});
  ASSERT_GT(serve.Port(), 0) << serve.Output();
  ASSERT_TRUE(AwaitSamples(serve.Port(), 2));
  support::ScratchDirectory scratch;
  support::ChromiumPage page("http://127.0.0.1:" + std::to_string(serve.Port()) + "/",
                             scratch.Path() / "profile");
  ASSERT_TRUE(page.Open());
  const std::string look =
      "JSON.stringify({status: document.getElementById('status').textContent,"
      " look: document.getElementById('status').className,"
      " states: [...document.querySelectorAll('#readings tr.reading td.state')].map(c => c.textContent),"
      " rows: [...document.querySelectorAll('#readings tr.reading')].map(r => r.className)})";
  nlohmann::json seen;
  // Polls the page until every row's state is `state` and the status line has `status` in it.
  auto awaitRows = [&](const std::string &state, const std::string &status) {
    return PollUntil([&] {
      nlohmann::json value = page.Evaluate(look);
      if (!value.is_string()) return false;
      seen = nlohmann::json::parse(value.get<std::string>());
      bool all = seen["states"].size() == 10;
      for (const auto &s : seen["states"]) all = all && s == state;
      return all && seen["status"].get<std::string>().find(status) != std::string::npos;
    }, milliseconds(100));
  };
  ASSERT_TRUE(awaitRows("ok", "s old, one every 1 s")) << seen;
  EXPECT_EQ(seen["look"], "status");
  ::kill(serve.Pid(), SIGSTOP);
  EXPECT_TRUE(awaitRows("stale", "STALE: ")) << seen;
  EXPECT_EQ(seen["look"], "status stale");
  for (const auto &row : seen["rows"]) EXPECT_EQ(row, "reading stale");
  EXPECT_TRUE(awaitRows("stale", "no answer from the service (no answer within 2 s)")) << seen;
  ::kill(serve.Pid(), SIGCONT);
  EXPECT_TRUE(awaitRows("ok", "s old, one every 1 s")) << seen;
  EXPECT_EQ(seen["look"], "status");
  EXPECT_EQ(serve.StopWith(SIGTERM), 0);
  EXPECT_TRUE(awaitRows("stale", "STALE: no answer from the service")) << seen;
  EXPECT_EQ(seen["look"], "status stale");
}

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunQuiet(const std::string &command, std::string *output = nullptr) {
  std::string said;
  const int status = support::RunWithInput(command + " 2>&1", "", &said);
  if (output) *output = said;
  return status;
}

// The example scrape configuration, alert rules (with their tests) and systemd unit, as an
// admin would check them before using them.
TEST(ServeExamples, ConfigurationRulesAndUnitPassTheirCheckers) {
  const std::filesystem::path examples = MONITORING_EXAMPLES;
  std::string said;
  EXPECT_EQ(RunQuiet("promtool check config " + support::Quote((examples / "prometheus.yml").string()), &said), 0)
      << said;
  EXPECT_EQ(RunQuiet("cd " + support::Quote(examples.string()) +
                         " && promtool test rules board-sensors-rules.test.yml", &said), 0)
      << said;
  // The unit names the installed tool; the check wants a program that is there.
  support::ScratchDirectory scratch;
  const std::string unit = std::regex_replace(ReadFile(examples / "brellis-sensors.service"),
                                              std::regex("/usr/bin/brellis-host"), BRELLIS_HOST_TOOL);
  const std::filesystem::path unitFile = scratch.Path() / "brellis-sensors.service";
  std::ofstream(unitFile) << unit;
  EXPECT_EQ(RunQuiet("systemd-analyze verify " + support::Quote(unitFile.string()), &said), 0) << said;
  EXPECT_EQ(RunQuiet("systemd-analyze security --offline=true " + support::Quote(unitFile.string()), &said), 0);
  std::smatch score;
  ASSERT_TRUE(std::regex_search(said, score, std::regex("Overall exposure level for \\S+: ([0-9.]+)"))) << said;
  EXPECT_LE(std::stod(score[1]), 1.5) << said;  // the docs state the score
  // With the drop-in for the real board.
  std::filesystem::create_directory(scratch.Path() / "brellis-sensors.service.d");
  std::ofstream(scratch.Path() / "brellis-sensors.service.d" / "linux.conf")
      << std::regex_replace(ReadFile(examples / "brellis-sensors-linux.conf"), std::regex("/usr/bin/brellis-host"),
                            BRELLIS_HOST_TOOL);
  EXPECT_EQ(RunQuiet("systemd-analyze verify " + support::Quote(unitFile.string()), &said), 0) << said;
}

std::string QueryPath(const std::string &query) {
  std::string out = "/api/v1/query?query=";
  for (unsigned char c : query) {
    if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

int FreePort() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ::bind(sock, reinterpret_cast<sockaddr *>(&a), sizeof a);
  ::getsockname(sock, reinterpret_cast<sockaddr *>(&a), &length);
  ::close(sock);
  return ntohs(a.sin_port);
}

// A real Prometheus scraping the service every second with the example configuration: the
// example dashboard's queries, and those of a dashboard made for node_exporter's hwmon
// collector, are answered with the board's readings.
TEST(ServeExamples, DashboardAndHwmonQueriesAreAnsweredByARealPrometheus) {
  ServeProcess serve({"--listen", "127.0.0.1:0", "--interval", "0.5"});
  ASSERT_GT(serve.Port(), 0) << serve.Output();
  const std::filesystem::path examples = MONITORING_EXAMPLES;
  support::ScratchDirectory scratch;
  std::string config = ReadFile(examples / "prometheus.yml");
  config = std::regex_replace(config, std::regex("\\[\"node7\\.example:9710\", \"node8\\.example:9710\"\\]"),
                              "[\"127.0.0.1:" + std::to_string(serve.Port()) + "\"]");
  config = std::regex_replace(config, std::regex("15s"), "1s");
  config = std::regex_replace(config, std::regex("- board-sensors-rules\\.yml"),
                              "- " + (examples / "board-sensors-rules.yml").string());
  std::ofstream(scratch.Path() / "prometheus.yml") << config;
  const int port = FreePort();
  const std::string command = "exec prometheus --config.file=" + scratch.At("prometheus.yml") +
                              " --storage.tsdb.path=" + scratch.At("data") +
                              " --web.listen-address=127.0.0.1:" + std::to_string(port) +
                              " --log.level=error >" + scratch.At("prometheus.log") + " 2>&1";
  pid_t prometheus = -1;
  const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&prometheus, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stop{prometheus};
  // Polls until the query has at least `least` series.
  nlohmann::json result;
  auto answered = [&](const std::string &query, size_t least) {
    return PollUntil([&] {
      const std::string text = support::Fetch(port, QueryPath(query));
      if (text.empty()) return false;
      result = nlohmann::json::parse(text, nullptr, false);
      return result.is_object() && result["data"]["result"].size() >= least;
    }, milliseconds(100));
  };
  ASSERT_TRUE(answered("up{job=\"board-hwmon\"} == 1", 1)) << result << ReadFile(scratch.Path() / "prometheus.log");
  const nlohmann::json dashboard = nlohmann::json::parse(ReadFile(examples / "board-sensors-dashboard.json"));
  size_t queries = 0;
  for (const auto &panel : dashboard["panels"])
    for (const auto &target : panel["targets"]) {
      const std::string expr = std::regex_replace(target["expr"].get<std::string>(), std::regex("\\$instance"), ".+");
      EXPECT_TRUE(answered(expr, 1)) << panel["title"] << ": " << expr << "\n" << result;
      ++queries;
    }
  EXPECT_GE(queries, 9u);
  // What a dashboard for node_exporter's hwmon collector asks: each kind joined to its chip's
  // name and its sensor's label.
  struct HwmonQuery {
    const char *expr;
    size_t series;
  } hwmon[] = {
      {"node_hwmon_temp_celsius * on(chip) group_left(chip_name) node_hwmon_chip_names", 3},
      {"node_hwmon_temp_max_celsius * on(chip) group_left(chip_name) node_hwmon_chip_names", 3},
      {"node_hwmon_fan_rpm * on(chip) group_left(chip_name) node_hwmon_chip_names", 2},
      {"node_hwmon_fan_min_rpm * on(chip, sensor) group_left(label) node_hwmon_sensor_label", 2},
      {"node_hwmon_in_volts * on(chip, sensor) group_left(label) node_hwmon_sensor_label", 5},
      {"node_hwmon_temp_celsius * on(chip, sensor) group_left(label) node_hwmon_sensor_label{label=\"CPU\"}", 1},
  };
  for (const HwmonQuery &q : hwmon) {
    EXPECT_TRUE(answered(q.expr, q.series)) << q.expr << "\n" << result;
    EXPECT_EQ(result["data"]["result"].size(), q.series) << q.expr;
  }
  ASSERT_TRUE(answered("node_hwmon_temp_celsius * on(chip, sensor) group_left(label) node_hwmon_sensor_label{label=\"CPU\"}", 1));
  EXPECT_EQ(result["data"]["result"][0]["metric"]["sensor"], "temp1");
  EXPECT_EQ(serve.StopWith(SIGTERM), 0);
}

}  // namespace

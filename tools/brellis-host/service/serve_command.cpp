#include "tools/brellis-host/service/serve_command.h"

#include <pthread.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "sim/buses/hardware_monitor.h"
#include "json_fields/shown_text.h"
#include "tools/brellis-host/service/sensor_watch.h"
#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

// The service's threads leave SIGINT and SIGTERM to the main thread, which stops them.
class SignalsHeldForNewThreads {
 public:
  SignalsHeldForNewThreads() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeldForNewThreads() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// The sampler's waits: one interval after the previous sample began, cut short by Stop.
class StopSignal {
 public:
  // False when stopped before the time came.
  bool WaitUntil(std::chrono::steady_clock::time_point when) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_until(lock, when, [&] { return stopped_; });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

}  // namespace

void BetweenSimulatedSamples(sim::Board &board, uint64_t intervalMs, bool trace) {
  auto lock = board.Lock();
  board.clock.Advance(intervalMs);
  if (trace)
    for (const auto &line : board.system.debugOutput) std::fputs(line.c_str(), stderr);
  board.DropRecords();
}

namespace {

// Each connection is a descriptor: the soft limit (1024 on many systems) is raised to the
// hard one, so that the connection limit, not the descriptors, decides.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void CheckServeTimes(const ServeSetup &setup) {
  if (!(setup.intervalSeconds >= kMinimumServeInterval) || setup.intervalSeconds > 3600)
    throw UsageError("--interval: between 0.2 and 3600 seconds");
  if (!(setup.historySeconds >= setup.intervalSeconds) || setup.historySeconds > 7 * 24 * 3600)
    throw UsageError("--history: at least one interval and at most a week");
}

void WarnIfReachable(const ListenAddress &listen, const ListenAddress &shown) {
  if (IsLoopback(listen)) return;
  std::fprintf(stderr, "serve: warning: listening on %s, where other machines can reach the "
               "service; it has no authentication or encryption: allow only the Prometheus "
               "server (a firewall) or put it behind a reverse proxy\n",
               shown.Text().c_str());
  std::fflush(stderr);
}

// Takes the samples until the sampler stops bringing them, and says once why it stopped.
class SampleTaker {
 public:
  SampleTaker(Sampler &sampler, const ServeSetup &setup) : sampler_(sampler), setup_(setup) {}

  void Once() {
    if (!sampling_) return;
    if (sampler_.TakeSample(setup_.sampleStillValid, InterruptRequested)) return;
    sampling_ = false;
    if (!InterruptRequested()) {
      std::fprintf(stderr, "serve: sampling stopped after %llu samples (the recording is used up); "
                   "the readings are no longer served once the last sample is %g s old\n",
                   static_cast<unsigned long long>(sampler_.Samples()),
                   kStaleIntervals * setup_.intervalSeconds);
      std::fflush(stderr);
    }
  }

 private:
  Sampler &sampler_;
  const ServeSetup &setup_;
  bool sampling_ = true;
};

// The sampling thread's work, until stopped.
void SampleEveryInterval(StopSignal &stop, std::chrono::milliseconds interval, sim::Board &board,
                         const ServeSetup &setup, SampleTaker &taker) {
  auto next = std::chrono::steady_clock::now() + interval;
  while (stop.WaitUntil(next)) {
    if (setup.simulated) BetweenSimulatedSamples(board, interval.count(), setup.trace);
    taker.Once();
    // A sample that took longer than the interval is followed by the next at the next
    // whole interval, not by a burst that catches up.
    auto now = std::chrono::steady_clock::now();
    next += interval;
    if (next < now) next += (now - next) / interval * interval + interval;
  }
}

// A sampler that stops bringing samples (stuck on the Global Lock, or its replay used up)
// is said once when its sample goes stale, and once when samples come again.
class StalenessReport {
 public:
  StalenessReport(const ServeFacts &facts, const SampleHistory &history, const ServeClock &clock)
      : facts_(facts), history_(history), clock_(clock) {}

  void Say() {
    std::shared_ptr<const Sample> latest = history_.Latest();
    const ServeSnapshot snapshot{latest.get(), clock_.steady()};
    if (IsStale(facts_, snapshot) == stale_) return;
    stale_ = !stale_;
    if (stale_)
      std::fprintf(stderr, "serve: no new sample for %.0f s (the last is sample %llu): its readings are "
                   "no longer served, and brellis_sampler_up is 0\n",
                   snapshot.steadyNow - latest->steadySeconds, static_cast<unsigned long long>(latest->sequence));
    else
      std::fprintf(stderr, "serve: sampling again (sample %llu)\n",
                   static_cast<unsigned long long>(latest->sequence));
    std::fflush(stderr);
  }

 private:
  const ServeFacts &facts_;
  const SampleHistory &history_;
  const ServeClock &clock_;
  bool stale_ = false;
};

// Until Ctrl-C (or SIGTERM), saying the sampler's staleness as it changes.
void WatchUntilInterrupted(StalenessReport &staleness) {
  while (WaitRealTime(std::chrono::milliseconds(200))) staleness.Say();
  staleness.Say();  // a sample that went stale just before the stop is said too
}

}  // namespace

int ServeReadings(const PluginHost &plugin, sim::Board &board, const ServeSetup &setup) {
  CheckServeTimes(setup);
  const auto interval = std::chrono::milliseconds(std::llround(setup.intervalSeconds * 1000));
  if (setup.simulated) {
    auto lock = board.Lock();
    board.Get<sim::HardwareMonitor>().SetDrift(true);
  }

  const std::vector<SampledItem> items = ChooseSampledItems(plugin, setup.items);
  SampleHistory history(
      static_cast<size_t>(std::ceil(setup.historySeconds / setup.intervalSeconds)) + 1);
  ServeClock clock = ServeClock::Real();
  Sampler sampler(items, history, clock);
  sampler.LogTo(stderr);

  ServeSources sources;
  sources.facts = {json_fields::ShownText(setup.boardLabel), setup.intervalSeconds, setup.historySeconds};
  sources.items = &sampler.Items();
  sources.history = &history;
  sources.clock = clock;
  RaiseDescriptorLimit();
  SensorHttpService http(sources, setup.limits);
  const int port = http.Bind(setup.listen);
  ListenAddress shown = setup.listen;
  shown.port = port;
  WarnIfReachable(setup.listen, shown);

  InstallWatchInterrupt();
  std::signal(SIGPIPE, SIG_IGN);
  StopSignal stop;
  SampleTaker taker(sampler, setup);
  // The first sample is there before the first request can come.
  taker.Once();
  std::thread sampling_thread, serving_thread;
  {
    SignalsHeldForNewThreads held;
    sampling_thread = std::thread([&] { SampleEveryInterval(stop, interval, board, setup, taker); });
    serving_thread = std::thread([&] { http.Serve(); });
  }
  std::fprintf(setup.out, "serving %zu items on http://%s/ (metrics: /metrics), a sample every %g s; "
               "Ctrl-C stops\n", items.size(), shown.Text().c_str(), setup.intervalSeconds);
  std::fflush(setup.out);

  StalenessReport staleness(sources.facts, history, clock);
  WatchUntilInterrupted(staleness);
  // The hardware first: no read begins after the signal; then the connections.
  stop.Stop();
  http.Stop();
  sampling_thread.join();
  serving_thread.join();
  std::fprintf(setup.out, "stopped after %llu samples\n",
               static_cast<unsigned long long>(sampler.Samples()));
  std::fflush(setup.out);
  return kExitSuccess;
}

}  // namespace tools

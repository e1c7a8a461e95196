// Load on a running brellis-host serve: a number of keep-alive clients ask for /metrics as
// fast as they are answered for some seconds; prints one line: the requests per second, the
// latency percentiles, the failed requests and the plug-in calls per second (and per sample)
// the service itself counted meanwhile (brellis_plugin_calls_total), which no number of clients may change.
// usage: serve_load PORT CLIENTS SECONDS
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The service's own count of plug-in calls and the time of the sample it stands at, from
// one page of its metrics (both of the same sample); -1 when it gave none.
struct Counted {
  double calls = -1, sampleTime = -1, samples = -1;
};

double Value(const std::string &page, const std::string &name) {
  size_t at = page.find("\n" + name + "{");
  if (at == std::string::npos) return -1;
  at = page.find("} ", at);
  return at == std::string::npos ? -1 : std::atof(page.c_str() + at + 2);
}

Counted PluginCalls(int port) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/metrics");
  if (!res || res->status != 200) return {};
  return {Value(res->body, "brellis_plugin_calls_total"),
          Value(res->body, "brellis_sample_timestamp_seconds"),
          Value(res->body, "brellis_samples_total")};
}

double Percentile(std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = static_cast<size_t>(p * (sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: serve_load PORT CLIENTS SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]), clients = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  std::atomic<bool> stop{false};
  std::atomic<long> failed{0};
  std::mutex mutex;
  std::vector<double> latencies;  // milliseconds
  const Counted before = PluginCalls(port);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      std::vector<double> mine;
      while (!stop) {
        auto t0 = Clock::now();
        auto res = client.Get("/metrics");
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!res || res->status != 200) ++failed;
      }
      std::lock_guard<std::mutex> lock(mutex);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto &t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const Counted after = PluginCalls(port);
  // Between the first and the last sample the run saw, on the samples' own clock: a window
  // of whole samples, so that one client and many compare.
  const double calls = after.sampleTime > before.sampleTime
                           ? (after.calls - before.calls) / (after.sampleTime - before.sampleTime)
                           : 0;
  const double perSample =
      after.samples > before.samples ? (after.calls - before.calls) / (after.samples - before.samples) : 0;
  std::sort(latencies.begin(), latencies.end());
  // One row of the table scripts/bench.sh prints.
  std::printf("%7d %11.0f %7.3f ms %7.3f ms %7.3f ms %7ld %16.2f %13.2f\n", clients,
              latencies.size() / elapsed, Percentile(latencies, 0.50), Percentile(latencies, 0.99),
              latencies.empty() ? 0.0 : latencies.back(), failed.load(), calls, perSample);
  return failed == 0 ? 0 : 1;
}

// Load on a running brellis-host serve: a number of keep-alive clients ask for /metrics as
// fast as they are answered for some seconds; prints one line: the requests per second, the
// latency percentiles, the failed requests and the plug-in calls per second the service itself
// counted meanwhile (brellis_plugin_calls_total), which no number of clients may change.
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

// The service's own count of plug-in calls, from its metrics; -1 when it gave none.
double PluginCalls(int port) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get("/metrics");
  if (!res || res->status != 200) return -1;
  const std::string name = "brellis_plugin_calls_total{";
  size_t at = res->body.find(name);
  if (at == std::string::npos) return -1;
  at = res->body.find("} ", at);
  return std::atof(res->body.c_str() + at + 2);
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
  const double callsBefore = PluginCalls(port);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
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
  const double callsAfter = PluginCalls(port);
  std::sort(latencies.begin(), latencies.end());
  // One row of the table scripts/bench.sh prints.
  std::printf("%7d %11.0f %7.3f ms %7.3f ms %7.3f ms %7ld %16.2f\n", clients,
              latencies.size() / elapsed, Percentile(latencies, 0.50), Percentile(latencies, 0.99),
              latencies.empty() ? 0.0 : latencies.back(), failed.load(),
              (callsAfter - callsBefore) / elapsed);
  return failed == 0 ? 0 : 1;
}

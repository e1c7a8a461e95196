// Load on a running brellis-host serve: a number of keep-alive clients ask for one path
// (/metrics unless told) as fast as they are answered for some seconds, optionally while
// SLOW other connections trickle a request a byte at a time and never finish it; prints one
// line: the requests per second, the latency percentiles, the failed requests and the
// plug-in calls per second (and per sample) the service itself counted meanwhile
// (brellis_plugin_calls_total), which no number of clients may change.
// usage: serve_load PORT CLIENTS SECONDS [PATH [SLOW]]
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// SLOW connections that each send a byte of a request that never ends every half second,
// from 127.0.0.10 upwards, at most 50 from one address (below the service's per-address
// limit, as slow clients spread over many hosts would be); one the service closes (its
// request deadline) is opened again at once.
class SlowConnections {
 public:
  SlowConnections(int port, int count) : port_(port) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    for (int i = 0; i < count; ++i) slots_.push_back({-1, i, 0, Clock::now()});
    if (count > 0) thread_ = std::thread([this] { Run(); });
  }
  ~SlowConnections() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto &s : slots_)
      if (s.fd >= 0) ::close(s.fd);
  }
  long Reopened() const { return reopened_; }

 private:
  struct Slot {
    int fd;
    int index;
    size_t sent;
    Clock::time_point next;
  };
  void Open(Slot &s) {
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 10 + s.index / 50);
    ::bind(s.fd, reinterpret_cast<sockaddr *>(&own), sizeof own);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s.fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    s.sent = 0;
    s.next = Clock::now() + std::chrono::milliseconds(s.index % 500);
  }
  void Run() {
    static const std::string kRequest = "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Slow: " + std::string(100000, 'x');
    for (auto &s : slots_) Open(s);
    while (!stop_) {
      const auto now = Clock::now();
      for (auto &s : slots_) {
        pollfd p{s.fd, POLLIN, 0};
        char sink[256];
        bool closed = ::poll(&p, 1, 0) > 0 && ::recv(s.fd, sink, sizeof sink, MSG_DONTWAIT) <= 0;
        if (!closed && now >= s.next) {
          closed = ::send(s.fd, kRequest.data() + s.sent % kRequest.size(), 1, MSG_NOSIGNAL) < 0 &&
                   errno != EAGAIN && errno != ENOTCONN;
          ++s.sent;
          s.next = now + std::chrono::milliseconds(500);
        }
        if (closed) {
          ::close(s.fd);
          Open(s);
          ++reopened_;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const int port_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reopened_{0};
  std::thread thread_;
};

double Percentile(std::vector<double> &sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = static_cast<size_t>(p * (sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: serve_load PORT CLIENTS SECONDS [PATH [SLOW]]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]), clients = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  const std::string path = argc > 4 ? argv[4] : "/metrics";
  const int slow = argc > 5 ? std::atoi(argv[5]) : 0;
  SlowConnections trickling(port, slow);
  if (slow > 0) std::this_thread::sleep_for(std::chrono::seconds(1));  // all of them open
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
        auto res = client.Get(path);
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
  std::printf("%-12s %5d %5d %11.0f %7.3f ms %7.3f ms %7.3f ms %7ld %16.2f %13.2f\n", path.c_str(),
              slow, clients, latencies.size() / elapsed, Percentile(latencies, 0.50), Percentile(latencies, 0.99),
              latencies.empty() ? 0.0 : latencies.back(), failed.load(), calls, perSample);
  return failed == 0 ? 0 : 1;
}

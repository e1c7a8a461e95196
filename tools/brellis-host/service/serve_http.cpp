#include "tools/brellis-host/service/serve_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "tools/brellis-host/service/serve_api.h"
#include "tools/brellis-host/service/serve_page.h"
#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;
// Waits are cut into slices so that a stopping service does not wait out a client.
constexpr std::chrono::milliseconds kWaitSlice{100};
// Connections waiting to be accepted; the kernel caps it at net.core.somaxconn.
constexpr int kListenBacklog = 1024;

// Set on the thread that turns connections away: it answers them without reading.
thread_local bool t_turnAway = false;

// One connection's bytes, held to the limits: a request may take so many bytes and so much
// time, whatever the client sends or withholds. httplib reads and parses the request
// through it; the stream only counts, waits and gives up.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int sock, const HttpLimits &limits, const httplib::Server &server)
      : sock_(sock), limits_(limits), server_(server) {}

  // The next request may begin: its budget and deadline start now.
  void StartRequest() {
    used_ = 0;
    exceeded_ = false;
    deadline_ = Clock::now() + limits_.requestTimeout;
  }
  // Whether another request has begun to arrive within the idle time.
  bool AwaitRequest() const {
    return begin_ < end_ || WaitFor(POLLIN, Clock::now() + limits_.idleTimeout);
  }
  bool Exceeded() const { return exceeded_; }
  void CloseAfterResponse() { closeAfter_ = true; }
  bool ClosingAfterResponse() const { return closeAfter_; }

  bool is_readable() const override { return begin_ < end_ || WaitFor(POLLIN, deadline_); }
  bool is_writable() const override {
    return WaitFor(POLLOUT, Clock::now() + limits_.writeTimeout);
  }

  ssize_t read(char *ptr, size_t size) override {
    if (used_ >= limits_.maxRequestBytes) {
      exceeded_ = true;
      return -1;
    }
    if (begin_ == end_) {
      if (!WaitFor(POLLIN, deadline_)) return -1;
      ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min({size, end_ - begin_, limits_.maxRequestBytes - used_});
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    used_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char *ptr, size_t size) override {
    if (!is_writable()) return -1;
    return ::send(sock_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool WaitFor(short events, Clock::time_point deadline) const {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !server_.is_running()) return false;
      pollfd p{sock_, events, 0};
      int n = ::poll(&p, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
      if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  void Address(int (*get)(int, sockaddr *, socklen_t *), std::string &ip, int &port) const {
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    ip.clear();
    port = 0;
    if (get(sock_, reinterpret_cast<sockaddr *>(&a), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
      auto *v4 = reinterpret_cast<sockaddr_in *>(&a);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto *v6 = reinterpret_cast<sockaddr_in6 *>(&a);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  const int sock_;
  const HttpLimits &limits_;
  const httplib::Server &server_;
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
  size_t used_ = 0;
  bool exceeded_ = false;
  bool closeAfter_ = false;
  Clock::time_point deadline_{};
};

thread_local BoundedStream *t_stream = nullptr;

// At most `workers` connections are served at once, each on its own thread; one more is
// handed to the turning-away thread instead of waiting in a queue.
class BoundedPool : public httplib::TaskQueue {
 public:
  explicit BoundedPool(size_t workers) : workers_(workers < 1 ? 1 : workers) {
    for (size_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { Work(jobs_, false); });
    threads_.emplace_back([this] { Work(turnedAway_, true); });
  }
  ~BoundedPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (busy_ + jobs_.size() < workers_)
        jobs_.push_back(std::move(fn));
      else
        turnedAway_.push_back(std::move(fn));
    }
    wake_.notify_all();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
  }

 private:
  void Work(std::deque<std::function<void()>> &queue, bool turnAway) {
    t_turnAway = turnAway;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue.empty() || stopping_; });
      if (queue.empty()) return;
      std::function<void()> job = std::move(queue.front());
      queue.pop_front();
      ++busy_;
      lock.unlock();
      job();
      lock.lock();
      --busy_;
    }
  }

  const size_t workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_, turnedAway_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

bool AllDigits(const std::string &text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The words of the answers the service gives besides 200.
const char *StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

}  // namespace

// httplib's server, with each connection read through a BoundedStream and the connections
// beyond the limit turned away.
class SensorHttpService::Server : public httplib::Server {
 public:
  explicit Server(const HttpLimits &limits) : limits_(limits) {}

  std::atomic<bool> stopRequested{false}, serving{false}, finished{false};

  // httplib listens with a backlog of five: a burst of clients connecting at once would see
  // their connections dropped and retried a second later. Listening again sets the backlog.
  void WidenBacklog(int backlog) { ::listen(svr_sock_, backlog); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    if (t_turnAway) {
      static constexpr char kBusy[] =
          "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: text/plain\r\n"
          "Content-Length: 36\r\nRetry-After: 1\r\n\r\ntoo many connections: try again soon\n";
      (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      // An answer goes out in two writes (head, then body): without this, the body waits
      // for the client's delayed acknowledgement of the head, some 40 ms a request.
      int yes = 1;
      ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      BoundedStream stream(sock, limits_, *this);
      t_stream = &stream;
      for (size_t left = limits_.requestsPerConnection;
           left > 0 && is_running() && stream.AwaitRequest(); --left) {
        stream.StartRequest();
        bool closed = false;
        bool answered = process_request(stream, left == 1, closed, nullptr);
        if (!answered || closed || stream.ClosingAfterResponse()) break;
      }
      t_stream = nullptr;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
  }

  const HttpLimits limits_;
};

std::string ListenAddress::Text() const {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

ListenAddress ParseListenAddress(const std::string &text) {
  auto refuse = [&] {
    return UsageError("--listen: \"" + text +
                      "\" is not ADDR:PORT with a numeric address (127.0.0.1:9710, "
                      "[::1]:9710, 0.0.0.0:9710)");
  };
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw refuse();
  std::string host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    throw refuse();
  unsigned char address[sizeof(in6_addr)];
  bool numeric = inet_pton(AF_INET, host.c_str(), address) == 1 ||
                 inet_pton(AF_INET6, host.c_str(), address) == 1;
  if (!numeric || !AllDigits(port) || port.size() > 5 || std::stoi(port) > 65535) throw refuse();
  return {host, std::stoi(port)};
}

SensorHttpService::SensorHttpService(ServeSources sources, HttpLimits limits)
    : server_(std::make_unique<Server>(limits)) {
  Server &s = *server_;
  auto src = std::make_shared<const ServeSources>(std::move(sources));
  const size_t workers = limits.maxConnections;
  s.new_task_queue = [workers] { return new BoundedPool(workers); };
  s.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.requestTimeout).count() + 1);
  s.set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.writeTimeout).count() + 1);
  s.set_payload_max_length(limits.maxBodyBytes);
  // What the Keep-Alive header of each answer tells the client: the connection's own limits.
  s.set_keep_alive_max_count(limits.requestsPerConnection);
  s.set_keep_alive_timeout(std::max<time_t>(
      1, std::chrono::duration_cast<std::chrono::seconds>(limits.idleTimeout).count()));
  // Only SO_REUSEADDR: a restarted service gets its port back at once, but no second
  // service can share it.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

  s.set_pre_routing_handler([limits](const httplib::Request &req, httplib::Response &res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The service takes no bodies. One it would not read (a GET's) would be taken for the
    // next request on the connection, so a request that announces one ends it.
    if (req.has_header("Transfer-Encoding") ||
        (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0")) {
      res.status = 413;
      if (t_stream) t_stream->CloseAfterResponse();
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.headers.size() > limits.maxHeaders) {
      res.status = 431;
      if (t_stream) t_stream->CloseAfterResponse();
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    // A request that outgrew its budget or could not be read ends its connection: what the
    // client sends next is not a request to trust.
    if (t_stream && t_stream->Exceeded()) res.status = 431;
    if (t_stream && (res.status == 400 || res.status == 413 || res.status == 414 ||
                     res.status == 431 || res.status == 405))
      t_stream->CloseAfterResponse();
    res.set_content(std::to_string(res.status) + " " + StatusText(res.status) + "\n",
                    "text/plain; charset=utf-8");
  });
  s.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
    res.status = 500;
    res.set_content("500 Internal Server Error\n", "text/plain; charset=utf-8");
  });

  auto snapshot = [src](std::shared_ptr<const Sample> &hold) {
    hold = src->history->Latest();
    ServeSnapshot snap;
    snap.latest = hold.get();
    snap.steadyNow = src->clock.steady();
    return snap;
  };
  auto page = [](std::string_view body, const char *type) {
    return [body, type](const httplib::Request &, httplib::Response &res) {
      res.set_content(body.data(), body.size(), type);
      res.set_header("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; "
                     "connect-src 'self'; frame-ancestors 'none'");
    };
  };
  s.Get("/", page(LivePageHtml(), "text/html; charset=utf-8"));
  s.Get("/live.js", page(LivePageScript(), "text/javascript; charset=utf-8"));
  s.Get("/live.css", page(LivePageStyle(), "text/css; charset=utf-8"));
  // Every scrape of one sample gets the same text but for the age: made once per sample.
  struct MetricsCache {
    std::mutex mutex;
    std::shared_ptr<const Sample> sample;
    bool made = false;
    std::shared_ptr<const std::string> text;
  };
  auto cache = std::make_shared<MetricsCache>();
  s.Get("/metrics", [src, snapshot, cache](const httplib::Request &, httplib::Response &res) {
    std::shared_ptr<const Sample> hold;
    const ServeSnapshot snap = snapshot(hold);
    std::shared_ptr<const std::string> text;
    {
      std::lock_guard<std::mutex> lock(cache->mutex);
      if (!cache->made || cache->sample != hold) {
        cache->text = std::make_shared<const std::string>(
            SampleMetricsText(src->facts, *src->items, hold.get()));
        cache->sample = hold;
        cache->made = true;
      }
      text = cache->text;
    }
    res.set_content(*text + AgeMetricsText(src->facts, snap),
                    "text/plain; version=0.0.4; charset=utf-8");
  });
  s.Get("/api/sensors", [src, snapshot](const httplib::Request &, httplib::Response &res) {
    std::shared_ptr<const Sample> hold;
    res.set_content(SensorsDocument(src->facts, *src->items, snapshot(hold)).dump(),
                    "application/json");
  });
  s.Get("/api/items", [src, snapshot](const httplib::Request &, httplib::Response &res) {
    std::shared_ptr<const Sample> hold;
    res.set_content(ItemsDocument(src->facts, *src->items, snapshot(hold)).dump(),
                    "application/json");
  });
  s.Get("/api/history", [src](const httplib::Request &req, httplib::Response &res) {
    double seconds = src->facts.historySeconds;
    if (req.has_param("seconds")) {
      const std::string given = req.get_param_value("seconds");
      if (!AllDigits(given) || given.size() > 9) {
        res.status = 400;
        res.set_content("seconds: a whole number of seconds, 0 or more\n",
                        "text/plain; charset=utf-8");
        return;
      }
      seconds = std::min(seconds, static_cast<double>(std::stoul(given)));
    }
    res.set_content(
        HistoryDocument(src->facts, *src->items, src->history->Recent(seconds)).dump(),
        "application/json");
  });
}

SensorHttpService::~SensorHttpService() { Stop(); }

int SensorHttpService::Bind(const ListenAddress &address) {
  Server &s = *server_;
  s.set_address_family(address.host.find(':') != std::string::npos ? AF_INET6 : AF_INET);
  errno = 0;
  int port = address.port;
  bool bound = port == 0 ? (port = s.bind_to_any_port(address.host)) > 0
                         : s.bind_to_port(address.host, port);
  if (!bound) {
    int why = errno;
    throw FileError("cannot listen on " + address.Text() +
                    (why ? std::string(": ") + std::strerror(why) : std::string()));
  }
  s.WidenBacklog(kListenBacklog);
  return port;
}

void SensorHttpService::Serve() {
  Server &s = *server_;
  s.serving = true;
  if (!s.stopRequested) s.listen_after_bind();
  s.finished = true;
}

void SensorHttpService::Stop() {
  Server &s = *server_;
  s.stopRequested = true;
  if (!s.serving) return;  // Serve, when it comes, sees the request
  while (!s.finished && !s.is_running()) std::this_thread::yield();
  s.stop();
}

}  // namespace tools

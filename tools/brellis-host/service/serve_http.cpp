#include "tools/brellis-host/service/serve_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "tools/brellis-host/service/serve_answers.h"
#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

using Clock = std::chrono::steady_clock;
// The longest the event loop waits before it looks at the deadlines and for a stop.
constexpr int kLoopSliceMs = 50;
// How long a stopping service lets the answers in flight finish.
constexpr std::chrono::milliseconds kDrainTime{400};
// Connections waiting to be accepted; the kernel caps it at net.core.somaxconn.
constexpr unsigned kListenBacklog = 1024;
// libmicrohttpd keeps a request's line and headers, and the answer's headers, in one pool
// per connection. It is made larger than the limits the service checks itself, so that a
// request within them always fits and the library's own refusal only meets larger ones.
constexpr size_t kConnectionMemory = 40 * 1024;

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

struct HeaderCount {
  size_t headers = 0, bytes = 0, hosts = 0, lengths = 0, transferEncodings = 0;
  std::string length;
  bool lengthsDiffer = false;
  bool badName = false;
};

MHD_Result CountHeader(void *cls, MHD_ValueKind, const char *key, const char *value) {
  auto &c = *static_cast<HeaderCount *>(cls);
  const std::string_view name(key ? key : ""), text(value ? value : "");
  ++c.headers;
  c.bytes += name.size() + 2 + text.size() + 2;  // "name: value\r\n"
  // A name the grammar does not allow (a space before the colon, say) is a request a proxy
  // in front may have read differently: refused rather than guessed at.
  if (name.empty() || name.find_first_of(" \t\r\n") != std::string_view::npos) c.badName = true;
  if (strcasecmp(key, "Host") == 0) ++c.hosts;
  if (strcasecmp(key, "Transfer-Encoding") == 0) ++c.transferEncodings;
  if (strcasecmp(key, "Content-Length") == 0) {
    if (c.lengths++ > 0 && c.length != text) c.lengthsDiffer = true;
    c.length = text;
  }
  return MHD_YES;
}

}  // namespace

class SensorHttpService::Server {
 public:
  Server(ServeSources sources, HttpLimits limits)
      : answers_(std::move(sources)), limits_(limits) {}
  ~Server() {
    if (daemon_) MHD_stop_daemon(daemon_);  // it closes the socket it was given
    else if (listenFd_ >= 0) ::close(listenFd_);
  }

  int Bind(const ListenAddress &address);
  void Serve();
  void Stop() { stopRequested_ = true; }

 private:
  // One connection as the service follows it: when its current wait began, for the deadlines.
  struct Connection {
    int fd = -1;
    Clock::time_point since;
    bool answering = false;  // a whole request came: its answer is being made or written
    bool cut = false;        // shut down past its deadline; the library closes it
  };

  // A request's own context holds, in the pointer itself, the length of its raw target
  // (from the request line) and whether its head has been checked: nothing to allocate, so
  // nothing to let go for a request that never comes whole.
  static void *TakeTarget(void *cls, const char *uri, MHD_Connection *) {
    (void)cls;
    return reinterpret_cast<void *>(static_cast<uintptr_t>(uri ? std::strlen(uri) : 0) << 1);
  }
  static void Notify(void *cls, MHD_Connection *c, void **context, MHD_ConnectionNotificationCode code) {
    auto &self = *static_cast<Server *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
      auto *conn = new Connection{info ? info->connect_fd : -1, Clock::now()};
      // An answer goes out in two writes (head, then body): without this, the body waits
      // for the client's delayed acknowledgement of the head, some 40 ms a request.
      int yes = 1;
      ::setsockopt(conn->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      self.connections_.insert(conn);
      *context = conn;
    } else {
      auto *conn = static_cast<Connection *>(*context);
      self.connections_.erase(conn);
      delete conn;
      *context = nullptr;
    }
  }
  static void Completed(void *cls, MHD_Connection *c, void **requestContext,
                        MHD_RequestTerminationCode) {
    (void)cls;
    *requestContext = nullptr;
    if (Connection *conn = Of(c)) {
      conn->answering = false;
      conn->since = Clock::now();
    }
  }
  static Connection *Of(MHD_Connection *c) {
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection *>(info->socket_context) : nullptr;
  }
  static MHD_Result Handle(void *cls, MHD_Connection *c, const char *url, const char *method,
                           const char *version, const char *, size_t *uploadSize, void **requestContext);

  MHD_Result Queue(MHD_Connection *c, const Answer &answer, bool close);
  void CutPastDeadlines(bool stopping);

  ServeAnswers answers_;
  const HttpLimits limits_;
  int listenFd_ = -1;
  MHD_Daemon *daemon_ = nullptr;
  bool v6_ = false;
  std::atomic<bool> stopRequested_{false};
  std::unordered_set<Connection *> connections_;  // touched by the event loop's thread only
  bool draining_ = false;
};

MHD_Result SensorHttpService::Server::Handle(void *cls, MHD_Connection *c, const char *url,
                                             const char *method, const char *version,
                                             const char *, size_t *uploadSize,
                                             void **requestContext) {
  auto &self = *static_cast<Server *>(cls);
  const uintptr_t state = reinterpret_cast<uintptr_t>(*requestContext);
  if (Connection *conn = Of(c)) {
    if (!conn->answering) conn->since = Clock::now();
    conn->answering = true;
  }
  if ((state & 1) == 0) {
    // The whole head is here: every check the service makes of a request is made now, and a
    // refusal is queued at once, which ends the connection after it (what the client sends
    // next is not a request to trust).
    *requestContext = reinterpret_cast<void *>(state | 1);
    HeaderCount count;
    MHD_get_connection_values(c, MHD_HEADER_KIND, CountHeader, &count);
    const size_t lineBytes = std::strlen(method) + 1 + (state >> 1) + 1 + std::strlen(version);
    std::optional<int> refusal;
    if (lineBytes > self.limits_.maxRequestLineBytes)
      refusal = 414;
    else if (count.headers > self.limits_.maxHeaders || lineBytes + 2 + count.bytes > self.limits_.maxRequestBytes)
      refusal = 431;
    else if (count.badName || count.hosts > 1 ||
             (count.hosts == 0 && std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0) ||
             count.lengthsDiffer || (count.lengths > 0 && !AllDigits(count.length)) ||
             (count.lengths > 0 && count.transferEncodings > 0))
      refusal = 400;
    else if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
      refusal = 405;
    // The service takes no bodies. One it would not read would be taken for the next
    // request on the connection, so a request that announces one ends it.
    else if (count.transferEncodings > 0 || (count.lengths > 0 && count.length != "0"))
      refusal = 413;
    if (refusal) return self.Queue(c, ErrorAnswer(*refusal), true);
    return MHD_YES;  // answered on the next call, once the library knows the request whole
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  std::optional<std::string> seconds;
  const char *given = nullptr;
  size_t givenSize = 0;
  if (MHD_lookup_connection_value_n(c, MHD_GET_ARGUMENT_KIND, "seconds", 7, &given, &givenSize) == MHD_YES)
    seconds = given ? std::string(given, givenSize) : std::string();
  return self.Queue(c, self.answers_.Route(url, seconds), self.draining_ || self.stopRequested_);
}

MHD_Result SensorHttpService::Server::Queue(MHD_Connection *c, const Answer &answer, bool close) {
  MHD_Response *response = nullptr;
  if (answer.parts.empty()) {
    response = MHD_create_response_from_buffer(answer.fixed.size(), const_cast<char *>(answer.fixed.data()),
                                               MHD_RESPMEM_PERSISTENT);
  } else {
    // The parts are sent where they are, held until the library lets the answer go: a
    // sample's text is not copied for each answer.
    auto *held = new std::vector<std::shared_ptr<const std::string>>(answer.parts);
    std::vector<MHD_IoVec> pieces;
    for (const auto &part : *held) pieces.push_back({part->data(), part->size()});
    response = MHD_create_response_from_iovec(
        pieces.data(), static_cast<unsigned>(pieces.size()),
        [](void *cls) { delete static_cast<std::vector<std::shared_ptr<const std::string>> *>(cls); }, held);
    if (!response) delete held;
  }
  if (!response) return MHD_NO;
  MHD_add_response_header(response, "Content-Type", answer.type);
  MHD_add_response_header(response, "Cache-Control", "no-store");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  for (const auto &[name, value] : answer.headers)
    MHD_add_response_header(response, name.c_str(), value.c_str());
  if (close) MHD_add_response_header(response, "Connection", "close");
  MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  return queued;
}

// A connection past its deadline is shut down, not closed: the library still owns its
// descriptor, sees the end and closes it itself. Shutting one down here, between two turns
// of the library's loop on the same thread, never meets a descriptor already reused.
void SensorHttpService::Server::CutPastDeadlines(bool stopping) {
  const auto now = Clock::now();
  for (Connection *conn : connections_) {
    if (conn->cut || conn->fd < 0) continue;
    const auto limit = conn->answering ? limits_.writeTimeout : limits_.requestTimeout;
    if ((stopping && !conn->answering) || now - conn->since >= limit) {
      ::shutdown(conn->fd, SHUT_RDWR);
      conn->cut = true;
    }
  }
}

int SensorHttpService::Server::Bind(const ListenAddress &address) {
  v6_ = address.host.find(':') != std::string::npos;
  sockaddr_storage a{};
  socklen_t length = 0;
  if (v6_) {
    auto *s6 = reinterpret_cast<sockaddr_in6 *>(&a);
    s6->sin6_family = AF_INET6;
    s6->sin6_port = htons(static_cast<uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &s6->sin6_addr);
    length = sizeof *s6;
  } else {
    auto *s4 = reinterpret_cast<sockaddr_in *>(&a);
    s4->sin_family = AF_INET;
    s4->sin_port = htons(static_cast<uint16_t>(address.port));
    inet_pton(AF_INET, address.host.c_str(), &s4->sin_addr);
    length = sizeof *s4;
  }
  auto refuse = [&] {
    int why = errno;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return FileError("cannot listen on " + address.Text() +
                     (why ? std::string(": ") + std::strerror(why) : std::string()));
  };
  listenFd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) throw refuse();
  // Only SO_REUSEADDR: a restarted service gets its port back at once, but no second
  // service can share it.
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (v6_) ::setsockopt(listenFd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), length) != 0 ||
      ::listen(listenFd_, kListenBacklog) != 0)
    throw refuse();
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &length) != 0) throw refuse();
  // One thread runs the library's event loop and makes every answer: a connection costs a
  // descriptor and its buffers while it waits, and the answers are made once per sample.
  const unsigned idleSeconds = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::seconds>(std::max(limits_.requestTimeout, limits_.writeTimeout))
          .count() + 2);  // the library's own idle limit: a backstop only
  daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL | MHD_USE_ITC | (v6_ ? MHD_USE_IPv6 : 0), 0, nullptr, nullptr, &Server::Handle, this,
      MHD_OPTION_LISTEN_SOCKET, listenFd_,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(limits_.maxConnections),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(limits_.maxConnectionsPerAddress),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
      MHD_OPTION_STRICT_FOR_CLIENT, 1,
      MHD_OPTION_URI_LOG_CALLBACK, &Server::TakeTarget, this,
      MHD_OPTION_NOTIFY_CONNECTION, &Server::Notify, this,
      MHD_OPTION_NOTIFY_COMPLETED, &Server::Completed, this,
      MHD_OPTION_END);
  if (!daemon_) {
    errno = 0;
    throw refuse();
  }
  return ntohs(v6_ ? reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port
                   : reinterpret_cast<sockaddr_in *>(&a)->sin_port);
}

void SensorHttpService::Server::Serve() {
  if (!daemon_) return;
  MHD_Daemon *daemon = daemon_;
  // The deadlines are looked at once per slice, not after every event: with many
  // connections open, a look at them all per answer would cost more than the answer.
  auto looked = Clock::now();
  while (!stopRequested_) {
    MHD_run_wait(daemon, kLoopSliceMs);
    if (Clock::now() - looked >= std::chrono::milliseconds(kLoopSliceMs)) {
      CutPastDeadlines(false);
      looked = Clock::now();
    }
  }
  // The port is let go first, so that a restarted service can take it at once; the answers
  // in flight are finished, with their connections closed after them.
  const MHD_socket returned = MHD_quiesce_daemon(daemon);
  if (returned != MHD_INVALID_SOCKET) ::close(returned);
  listenFd_ = -1;
  draining_ = true;
  const auto end = Clock::now() + kDrainTime;
  CutPastDeadlines(true);
  while (!connections_.empty() && Clock::now() < end) {
    MHD_run_wait(daemon, 10);
    CutPastDeadlines(true);
  }
  MHD_stop_daemon(daemon);
  daemon_ = nullptr;
}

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

bool IsLoopback(const ListenAddress &address) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, address.host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

SensorHttpService::SensorHttpService(ServeSources sources, HttpLimits limits)
    : server_(std::make_unique<Server>(std::move(sources), limits)) {}

SensorHttpService::~SensorHttpService() { Stop(); }

int SensorHttpService::Bind(const ListenAddress &address) { return server_->Bind(address); }

void SensorHttpService::Serve() { server_->Serve(); }

void SensorHttpService::Stop() { server_->Stop(); }

}  // namespace tools

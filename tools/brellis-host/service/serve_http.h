// The sensor service's HTTP side: its routes, answered from the samples only, and the limits
// every connection is held to (request size and time, header count, connections at once).
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/brellis-host/service/serve_answers.h"

namespace tools {

struct HttpLimits {
  // Open at once, from all clients together; a connection beyond them is closed at once,
  // unread. A connection waiting for its request costs a few kilobytes, not a thread.
  size_t maxConnections = 1024;
  // Open at once from one client address, so that one client cannot take every place.
  size_t maxConnectionsPerAddress = 64;
  // The request line (method, target and version); beyond it the request is answered 414.
  size_t maxRequestLineBytes = 8 * 1024;
  // The request line and the header lines together; beyond it 431.
  size_t maxRequestBytes = 16 * 1024;
  size_t maxHeaders = 64;  // beyond it 431
  // From a connection's opening, or from the end of its previous answer, until its next
  // request has arrived whole: a connection that has not sent one by then is closed, however
  // slowly its bytes keep coming, and so is a kept-alive one that sends nothing.
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds writeTimeout{5000};  // a client that does not take the answer
};
struct ListenAddress {
  std::string host;  // a numeric IPv4 or IPv6 address
  int port = 0;      // 0: any free port
  std::string Text() const;  // "127.0.0.1:9710", "[::1]:9710"
};
inline constexpr int kDefaultServePort = 9710;
// "ADDR:PORT" or "[IPV6]:PORT" with a numeric address; throws UsageError otherwise.
ListenAddress ParseListenAddress(const std::string &text);
// Whether only this machine can reach the address (127.0.0.0/8, ::1).
bool IsLoopback(const ListenAddress &address);

class SensorHttpService {
 public:
  explicit SensorHttpService(ServeSources sources, HttpLimits limits = {});
  ~SensorHttpService();
  SensorHttpService(const SensorHttpService &) = delete;
  SensorHttpService &operator=(const SensorHttpService &) = delete;

  // Binds the address; returns the port, the one chosen when the address asked for 0.
  // Throws FileError when it cannot.
  int Bind(const ListenAddress &address);
  // Answers requests until Stop; returns once every connection is closed and the port
  // released. Throws FileError when the server cannot start.
  void Serve();
  // From any thread, also before Serve has started listening: no connection is taken after
  // it, the answers in flight are finished with the connection closed after them, the
  // others are closed at once, and Serve returns within half a second whatever the clients
  // do.
  void Stop();

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace tools

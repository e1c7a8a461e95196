// The sensor service's HTTP side: its routes, answered from the samples only, and the limits
// every connection is held to (request size and time, header count, connections at once).
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/brellis-host/service/serve_metrics.h"
#include "tools/brellis-host/service/serve_sampler.h"

namespace tools {

struct HttpLimits {
  // Served at once; a connection beyond them is answered 503 and closed at once.
  size_t maxConnections = 128;
  // The request line, headers and body of one request together; beyond it the request is
  // answered 431 and the connection closed.
  size_t maxRequestBytes = 16 * 1024;
  size_t maxHeaders = 64;
  size_t maxBodyBytes = 1024;  // the service takes no request bodies
  // From a request's first byte to its last: a request still incomplete then is answered
  // 400 (or closed) and its connection closed, however slowly its bytes keep coming.
  std::chrono::milliseconds requestTimeout{5000};
  std::chrono::milliseconds idleTimeout{5000};  // a kept-alive connection without a request
  std::chrono::milliseconds writeTimeout{5000};  // a client that does not take the answer
  size_t requestsPerConnection = 10000;
};

struct ListenAddress {
  std::string host;  // a numeric IPv4 or IPv6 address
  int port = 0;      // 0: any free port
  std::string Text() const;  // "127.0.0.1:9710", "[::1]:9710"
};
inline constexpr int kDefaultServePort = 9710;
// "ADDR:PORT" or "[IPV6]:PORT" with a numeric address; throws UsageError otherwise.
ListenAddress ParseListenAddress(const std::string &text);

// Where the routes take their answers from: the samples, never
// the plug-in.
struct ServeSources {
  ServeFacts facts;
  const std::vector<SampledItem> *items = nullptr;
  const SampleHistory *history = nullptr;
  ServeClock clock;
};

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
  // released.
  void Serve();
  // From any thread, also before Serve has started listening.
  void Stop();

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

}  // namespace tools

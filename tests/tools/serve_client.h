// What the sensor service's tests send it: whole requests through httplib's client, and
// raw bytes through a socket of their own, for requests no well-behaved client makes.
#pragma once
#include <chrono>
#include <string>

namespace support {

// What came back for bytes sent on a connection of their own.
struct Exchange {
  std::string answer;
  // The service answered whole or closed the connection, rather than leave the client
  // waiting until it gave up.
  bool ended = false;
  // The first answer's status; 0 when the service closed without one, -1 when it did neither.
  int Status() const;
};
// Sends `bytes` to 127.0.0.1:port (from the loopback address `from`, when given), then
// reads until a whole answer came, the service closed the connection, or `patience` ran out.
Exchange RawExchange(int port, const std::string &bytes,
                     std::chrono::milliseconds patience = std::chrono::milliseconds(10000),
                     const char *from = nullptr);
// Sends `bytes` one at a time, `every` apart; true when the service answered or closed the
// connection before `patience` ran out.
bool TrickleUntilCut(int port, const std::string &bytes, std::chrono::milliseconds every,
                     std::chrono::milliseconds patience);
// One kept-alive connection for many requests, in a few lines of its own: the load tests
// run many of them at once, and httplib's client keeps state (its parsers' statics) that
// ThreadSanitizer cannot follow in Debian's build of the library.
class KeepAliveClient {
 public:
  // `from`: the loopback address it connects from (127.0.0.2, say), when not the default.
  explicit KeepAliveClient(int port, const char *from = nullptr) : port_(port), from_(from) {}
  ~KeepAliveClient();
  KeepAliveClient(const KeepAliveClient &) = delete;
  KeepAliveClient &operator=(const KeepAliveClient &) = delete;
  // The answer's status (0: none came), connecting again when the service has closed the
  // connection it had.
  int Get(const std::string &path);

 private:
  int port_;
  const char *from_;
  int sock_ = -1;
};

// The status code of the first answer in `answer` ("HTTP/1.1 404 ..."), 0 when there is none.
int StatusOf(const std::string &answer);
// The text of a GET, or empty when it was not answered 200.
std::string Fetch(int port, const std::string &path, int *status = nullptr);
// Runs a command with `input` on its standard input; its exit status, output in `output`.
int RunWithInput(const std::string &command, const std::string &input, std::string *output);

}  // namespace support

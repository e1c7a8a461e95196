#include "tests/tools/serve_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>

namespace support {
namespace {

// Whether `answer` holds a whole first answer: its headers and the body they announce.
bool AnswerComplete(const std::string &answer) {
  size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t at = answer.find("Content-Length: ");
  size_t length = at != std::string::npos && at < end ? std::stoul(answer.substr(at + 16)) : 0;
  return answer.size() >= end + 4 + length;
}

int Connect(int port, const char *from = nullptr) {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (from) {
    sockaddr_in own{};
    own.sin_family = AF_INET;
    inet_pton(AF_INET, from, &own.sin_addr);
    if (::bind(sock, reinterpret_cast<sockaddr *>(&own), sizeof own) != 0) {
      ::close(sock);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

}  // namespace

KeepAliveClient::~KeepAliveClient() {
  if (sock_ >= 0) ::close(sock_);
}

int KeepAliveClient::Get(const std::string &path) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sock_ < 0 && (sock_ = Connect(port_, from_)) < 0) return 0;
    std::string answer;
    bool sent = ::send(sock_, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size());
    while (sent && !AnswerComplete(answer)) {
      pollfd p{sock_, POLLIN, 0};
      // Far beyond what an answer takes on a loaded machine under a sanitizer, with dozens of
      // clients before it in the service's queue.
      if (::poll(&p, 1, 60000) <= 0) break;
      char chunk[16384];
      ssize_t n = ::recv(sock_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      answer.append(chunk, static_cast<size_t>(n));
    }
    if (AnswerComplete(answer)) {
      if (answer.find("\r\nConnection: close\r\n") != std::string::npos) {
        ::close(sock_);
        sock_ = -1;
      }
      return StatusOf(answer);
    }
    // Closed by the service before this request (its idle time, say): once more, anew.
    ::close(sock_);
    sock_ = -1;
    if (!answer.empty()) return 0;
  }
  return 0;
}

Exchange RawExchange(int port, const std::string &bytes, std::chrono::milliseconds patience,
                     const char *from) {
  Exchange out;
  int sock = Connect(port, from);
  if (sock < 0) return out;
  // The service may answer and close before all of it is sent: that is an answer too.
  (void)::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{sock, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    ssize_t n = ::recv(sock, chunk, sizeof chunk, 0);
    if (n <= 0) {
      out.ended = true;  // closed (or reset after an answer the client did not read whole)
      break;
    }
    out.answer.append(chunk, static_cast<size_t>(n));
    if (AnswerComplete(out.answer)) {
      out.ended = true;  // a kept-alive connection stays open after it
      break;
    }
  }
  ::close(sock);
  return out;
}

int Exchange::Status() const { return ended ? StatusOf(answer) : -1; }

bool TrickleUntilCut(int port, const std::string &bytes, std::chrono::milliseconds every,
                     std::chrono::milliseconds patience) {
  int sock = Connect(port);
  if (sock < 0) return false;
  auto end = std::chrono::steady_clock::now() + patience;
  bool cut = false;
  for (size_t i = 0; !cut && std::chrono::steady_clock::now() < end; ++i) {
    if (i < bytes.size() && ::send(sock, &bytes[i], 1, MSG_NOSIGNAL) != 1) cut = true;
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(every.count())) > 0) cut = true;  // an answer, or closed
  }
  ::close(sock);
  return cut;
}

int StatusOf(const std::string &answer) {
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

std::string Fetch(int port, const std::string &path, int *status) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  auto res = client.Get(path.c_str());
  if (status) *status = res ? res->status : 0;
  return res && res->status == 200 ? res->body : std::string();
}

int RunWithInput(const std::string &command, const std::string &input, std::string *output) {
  auto file = std::filesystem::temp_directory_path() /
              ("serve-input-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file) << input;
  std::string line = command + " < '" + file.string() + "' 2>&1";
  FILE *pipe = popen(line.c_str(), "r");
  output->clear();
  char chunk[4096];
  size_t n;
  while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, n);
  int status = pipe ? pclose(pipe) : -1;
  std::filesystem::remove(file);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace support

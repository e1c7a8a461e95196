/*
 * Starts a browser as a child process and exchanges NUL-terminated JSON messages with it over two
 * pipes. The constructor creates a page for the URL and attaches to it; the session id it receives
 * marks the page as open and addresses later calls to it. Call sends one request and reads until
 * the answer with its id arrives; a failed write, read or wait gives null.
 */
#include "tests/tools/chromium_page.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace support {
namespace {

// How long one answer of the browser may take.
constexpr int kAnswerMs = 20000;

}  // namespace

ChromiumPage::ChromiumPage(const std::string &url, const std::filesystem::path &profile) {
  int to[2], from[2];
  // Close-on-exec keeps these descriptors out of other programs the test starts; the copies dup2
  // makes in the child lack the flag and survive the exec.
  if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {"chromium", "--headless", "--disable-gpu", "--disable-quic",
                                   "--no-first-run", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync",
                                   "--window-size=1280,1000", "--remote-debugging-pipe",
                                   "--user-data-dir=" + profile.string()};
  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  // The child first copies its pipe ends to 10 or above: one of them might already be 3 or 4 and
  // be overwritten by the first dup2.
  pid_ = ::fork();
  if (pid_ == 0) {
    // The browser reads its commands from descriptor 3 and writes its answers to 4.
    int in = ::fcntl(to[0], F_DUPFD, 10), out = ::fcntl(from[1], F_DUPFD, 10);
    ::dup2(in, 3);
    ::dup2(out, 4);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to[0]);
  ::close(from[1]);
  // With the child's ends closed in the parent, a browser that exits shows as end of file instead
  // of a wait for the time limit.
  to_ = to[1];
  from_ = from[0];
  if (pid_ < 0) return;
  const nlohmann::json target = Call("Target.createTarget", {{"url", url}}, false);
  if (!target.contains("targetId")) return;
  const nlohmann::json attached =
      Call("Target.attachToTarget", {{"targetId", target["targetId"]}, {"flatten", true}}, false);
  if (attached.contains("sessionId")) session_ = attached["sessionId"];
}

ChromiumPage::~ChromiumPage() {
  if (to_ >= 0) ::close(to_);
  if (from_ >= 0) ::close(from_);
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

nlohmann::json ChromiumPage::Evaluate(const std::string &expression) {
  const nlohmann::json result =
      Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, true);
  return result.contains("result") && result["result"].contains("value") ? result["result"]["value"]
                                                                          : nlohmann::json();
}

nlohmann::json ChromiumPage::Call(const std::string &method, const nlohmann::json &params, bool inPage) {
  if (to_ < 0 || from_ < 0) return {};
  const int id = nextId_++;
  nlohmann::json message = {{"id", id}, {"method", method}, {"params", params}};
  if (inPage) message["sessionId"] = session_;
  std::string text = message.dump();
  // dump() escapes control characters, so this is the one NUL in the message.
  text.push_back('\0');
  for (size_t sent = 0; sent < text.size();) {
    ssize_t n = ::write(to_, text.data() + sent, text.size() - sent);
    if (n <= 0) return {};
    sent += static_cast<size_t>(n);
  }
  // Events and answers come one after the other, each ended by a NUL; only this call's
  // answer is wanted.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMs);
  for (;;) {
    // Whatever follows the wanted answer stays in pending_ for the next call.
    for (size_t at; (at = pending_.find('\0')) != std::string::npos;) {
      nlohmann::json answer = nlohmann::json::parse(pending_.substr(0, at), nullptr, false);
      pending_.erase(0, at + 1);
      // Events carry no id and count as 0, which matches no call because ids start at 1. A late
      // answer to an earlier call is dropped here too.
      if (answer.is_object() && answer.value("id", 0) == id)
        return answer.contains("result") ? answer["result"] : nlohmann::json();
    }
    // Recomputed each round, so a stream of events cannot extend the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{from_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char chunk[65536];
    ssize_t n = ::read(from_, chunk, sizeof chunk);
    if (n <= 0) return {};
    pending_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace support

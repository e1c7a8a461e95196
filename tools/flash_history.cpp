#include "tools/flash_history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/exit_codes.h"

namespace tools {
namespace {

// The history is small (a line per update); a file far beyond any history is not read.
constexpr uintmax_t kMaxHistoryBytes = 64ull << 20;

std::string Refusal(const std::string &path, size_t line, const std::string &why) {
  return path + " line " + std::to_string(line) + " is not a history entry (" + why +
         "); nothing was appended: move the file aside (mv " + path + " " + path +
         ".bad) and run again to start a new history";
}

// The lines of the file as they are; a missing file has none.
std::string ReadAll(const std::string &path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return "";
  if (!std::filesystem::is_regular_file(status))
    throw FileError("the history " + path + " is not a regular file");
  if (std::filesystem::file_size(path, ec) > kMaxHistoryBytes || ec)
    throw FileError("the history " + path + " is over 64 MiB; move it aside and run again");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileError("cannot read the history " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<nlohmann::json> Parse(const std::string &path, const std::string &text) {
  std::vector<nlohmann::json> entries;
  size_t line = 0, at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    ++line;
    // A last line without its newline was cut off: no append writes one.
    if (end == std::string::npos) throw FileError(Refusal(path, line, "it does not end"));
    nlohmann::json entry = nlohmann::json::parse(text.begin() + at, text.begin() + end, nullptr,
                                                 false);
    if (entry.is_discarded()) throw FileError(Refusal(path, line, "not JSON"));
    if (!entry.is_object()) throw FileError(Refusal(path, line, "not a JSON object"));
    entries.push_back(std::move(entry));
    at = end + 1;
  }
  return entries;
}

// An exclusive lock on PATH.lock for as long as it lives; PATH itself is replaced at each
// append, and a lock on the replaced file would not stop the next writer.
class HistoryLock {
 public:
  explicit HistoryLock(const std::string &path) {
    const std::string lock = path + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw FileError("cannot lock the history: " + lock + ": " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) {
        ::close(fd_);
        throw FileError("cannot lock the history: " + lock + ": " + std::strerror(errno));
      }
  }
  ~HistoryLock() { ::close(fd_); }
  HistoryLock(const HistoryLock &) = delete;
  HistoryLock &operator=(const HistoryLock &) = delete;

 private:
  int fd_ = -1;
};

// Temporary file beside the history, synced, renamed over it, directory synced.
void ReplaceWhole(const std::string &path, const std::string &text) {
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw FileError("cannot write the history " + path + ": " + std::strerror(errno));
  auto fail = [&](const char *doing) {
    int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    throw FileError(std::string("cannot ") + doing + " the history " + path + ": " +
                    std::strerror(error));
  };
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("write");
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail("write");
  if (::close(fd) != 0) {
    ::unlink(temporary.c_str());
    throw FileError("cannot write the history " + path + ": " + std::strerror(errno));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    throw FileError("cannot write the history " + path + ": " + std::strerror(error));
  }
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

std::string DefaultHistoryPath(const std::string &driver, const std::string &flashImage) {
  if (driver == "sim") return flashImage.empty() ? "" : flashImage + ".history.jsonl";
  if (driver != "linux") return "";
  std::string state;
  if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') state = xdg;
  else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
    state = std::string(home) + "/.local/state";
  else
    return "";
  return state + "/tarnfeld-flash/history.jsonl";
}

std::vector<nlohmann::json> ReadHistory(const std::string &path) {
  return Parse(path, ReadAll(path));
}

void AppendHistory(const std::string &path, const nlohmann::json &entry) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  HistoryLock lock(path);
  std::string text = ReadAll(path);
  Parse(path, text);  // a history that is not ours is never added to
  ReplaceWhole(path, text + entry.dump() + "\n");
}

std::string HistoryLine(const nlohmann::json &entry) {
  auto text = [&](const char *key) {
    return entry.contains(key) && entry[key].is_string() ? entry[key].get<std::string>()
                                                         : std::string("-");
  };
  auto number = [&](const char *key) {
    return entry.contains(key) && entry[key].is_number() ? entry[key].dump() : std::string("-");
  };
  char seconds[64] = "-";
  if (entry.contains("modelledSeconds") && entry["modelledSeconds"].is_number())
    std::snprintf(seconds, sizeof seconds, "%.1f s modelled",
                  entry["modelledSeconds"].get<double>());
  return text("time") + "  " + text("resultName") + "  version " + number("installedVersion") +
         " -> " + number("newVersion") + "  flags " + text("flags") + "  caller " +
         text("callerId") + "  " + number("blocksWritten") + " blocks  " + seconds + "  " +
         text("capsule");
}

}  // namespace tools

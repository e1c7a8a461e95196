#include "tools/flash_history.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/atomic_file.h"
#include "tools/exit_codes.h"
#include "tools/file_lock.h"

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
  // Locked on PATH.lock: PATH itself is replaced at each append, and a lock on the replaced
  // file would not stop the next writer.
  FileLock lock(path, "the history", true);
  std::string text = ReadAll(path);
  Parse(path, text);  // a history that is not ours is never added to
  WriteFileAtomically(path, text + entry.dump() + "\n", "the history");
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

#include "tools/tarnfeld-flash/flash_history.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "json_fields/json_fields.h"
#include "tools/shared/atomic_file.h"
#include "tools/shared/exit_codes.h"
#include "tools/shared/file_lock.h"
#include "tools/shared/json_output.h"

namespace tools {
namespace {

// The history is small (a line per update); a file far beyond any history is not read.
constexpr uintmax_t kMaxHistoryBytes = 64ull << 20;  // whole MiB, as ReadText takes it

std::string Refusal(const std::string &path, size_t line, const std::string &why) {
  return json_fields::Unusable(
      "history", path,
      "line " + std::to_string(line) + " is not a history entry (" + why +
          "); nothing was appended: move the file aside (mv " + path + " " + path +
          ".bad) and run again to start a new history");
}

// The lines of the file as they are; a missing file has none.
std::string ReadAll(const std::string &path) {
  std::error_code ec;
  if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return "";
  std::string text, problem;
  if (!json_fields::ReadText(path, kMaxHistoryBytes, "history", &text, &problem))
    throw FileError(json_fields::Unusable("history", path, problem));
  return text;
}

// The entries up to the first line that is not one, whose refusal goes to `bad`.
std::vector<nlohmann::json> ParseUpTo(const std::string &path, const std::string &text,
                                      std::string *bad) {
  std::vector<nlohmann::json> entries;
  size_t line = 0, at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    ++line;
    // A last line without its newline was cut off: no append writes one.
    if (end == std::string::npos) {
      *bad = Refusal(path, line, "it does not end");
      break;
    }
    nlohmann::json entry;
    std::string problem;
    if (!json_fields::Parse(text.substr(at, end - at), &entry, &problem, line)) {
      *bad = Refusal(path, line, problem);
      break;
    }
    if (!entry.is_object()) {
      *bad = Refusal(path, line, "not a JSON object");
      break;
    }
    entries.push_back(std::move(entry));
    at = end + 1;
  }
  return entries;
}

std::vector<nlohmann::json> Parse(const std::string &path, const std::string &text) {
  std::string bad;
  std::vector<nlohmann::json> entries = ParseUpTo(path, text, &bad);
  if (!bad.empty()) throw FileError(bad);
  return entries;
}

// Under the lock, the entries as the file holds them now, changed by `change` and written back
// whole; a history that is not ours is never written to.
template <typename Change>
void RewriteHistory(const std::string &path, Change change) {
  std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!dir.empty()) std::filesystem::create_directories(dir, ec);
  // Locked on PATH.lock: PATH itself is replaced at each write, and a lock on the replaced
  // file would not stop the next writer.
  FileLock lock(path, "the history", true);
  std::vector<nlohmann::json> entries = Parse(path, ReadAll(path));
  change(entries);
  std::string text;
  for (const nlohmann::json &entry : entries) text += JsonText(entry) + "\n";
  WriteFileAtomically(path, text, "the history");
}

bool IsPending(const nlohmann::json &entry) {
  return entry.contains("outcome") && entry["outcome"] == "pending";
}

}  // namespace

std::string DefaultHistoryPath(const DriverOptions &driver, const std::string &flashImage) {
  // Beside the file a link names: one board's history is one file, whatever name it is reached by.
  if (driver.Is(DriverKind::Sim))
    return flashImage.empty() ? "" : ResolvedOutputPath(flashImage) + ".history.jsonl";
  if (!driver.Is(DriverKind::Linux)) return "";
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

std::vector<nlohmann::json> ReadHistoryUpToBadLine(const std::string &path, std::string *bad) {
  bad->clear();
  return ParseUpTo(path, ReadAll(path), bad);
}

void AppendHistory(const std::string &path, const nlohmann::json &entry) {
  RewriteHistory(path, [&](std::vector<nlohmann::json> &entries) { entries.push_back(entry); });
}

std::vector<nlohmann::json> PendingUpdates(const std::vector<nlohmann::json> &entries) {
  std::vector<nlohmann::json> pending;
  for (const nlohmann::json &entry : entries)
    if (IsPending(entry)) pending.push_back(entry);
  return pending;
}

UpdateEntry::UpdateEntry(std::string path, nlohmann::json entry)
    : path_(std::move(path)), entry_(std::move(entry)) {
  // Unique among the updates of one history: two at once run in two processes.
  entry_["id"] = entry_.value("time", std::string()) + "-" + std::to_string(::getpid());
}

void UpdateEntry::Begin(const std::vector<std::string> &ended) {
  entry_["outcome"] = "pending";
  RewriteHistory(path_, [&](std::vector<nlohmann::json> &entries) {
    for (nlohmann::json &earlier : entries) {
      if (!IsPending(earlier)) continue;
      const bool endedUnrecorded =
          std::find(ended.begin(), ended.end(), earlier.value("id", "")) != ended.end();
      earlier["outcome"] = endedUnrecorded ? "ended" : "interrupted";
    }
    entries.push_back(entry_);
  });
  begun_ = true;
}

void UpdateEntry::Progress(const nlohmann::json &fields) {
  entry_.update(fields);
  Finish(entry_);
}

void UpdateEntry::Finish(const nlohmann::json &entry) {
  nlohmann::json finished = entry;
  finished["id"] = entry_["id"];
  RewriteHistory(path_, [&](std::vector<nlohmann::json> &entries) {
    for (nlohmann::json &line : entries)
      if (line.contains("id") && line["id"] == finished["id"]) {
        line = finished;
        return;
      }
    entries.push_back(finished);
  });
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
  // An attempt that never ended has no result: its outcome stands in for one.
  const std::string outcome = text("outcome");
  const std::string result = outcome == "pending" || outcome == "interrupted" || outcome == "ended"
                                 ? outcome
                                 : text("resultName");
  return text("time") + "  " + result + "  version " + number("installedVersion") +
         " -> " + number("newVersion") + "  flags " + text("flags") + "  caller " +
         text("callerId") + "  " + number("blocksWritten") + " blocks  " + seconds + "  " +
         text("capsule");
}

}  // namespace tools

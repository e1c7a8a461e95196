#include "tests/support/tool_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

namespace support {
namespace {

std::mutex g_mutex;
std::vector<std::filesystem::path> g_scratch;  // guarded by g_mutex

const char *RecordDirectory() {
  const char *dir = std::getenv("TOOL_RUN_RECORD");
  return dir && *dir ? dir : nullptr;
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool IsDigits(const std::string &text, size_t at, size_t count) {
  if (at + count > text.size()) return false;
  for (size_t i = at; i < at + count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// UTC times as the tools write them: 2027-01-05T04:30:54Z, with or without fractions.
void ReplaceTimes(std::string &text) {
  for (size_t at = text.find('T'); at != std::string::npos; at = text.find('T', at + 1)) {
    if (at < 10 || !IsDigits(text, at - 10, 4) || text[at - 6] != '-' || text[at - 3] != '-' ||
        !IsDigits(text, at + 1, 2) || text[at + 3] != ':' || !IsDigits(text, at + 4, 2) ||
        text[at + 6] != ':' || !IsDigits(text, at + 7, 2))
      continue;
    size_t end = at + 9;
    if (end < text.size() && text[end] == '.')
      for (++end; end < text.size() && text[end] >= '0' && text[end] <= '9';) ++end;
    if (end < text.size() && text[end] == 'Z') ++end;
    text.replace(at - 10, end - (at - 10), "<time>");
    at -= 10;
  }
}

// The real time a tool took, which it reports beside the modelled one.
void ReplaceSeconds(std::string &text, const std::string &key) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    size_t start = at + key.size();
    while (start < text.size() && text[start] == ' ') ++start;
    size_t end = start;
    while (end < text.size() && text[end] && std::strchr("0123456789.eE+-", text[end])) ++end;
    if (end > start) text.replace(start, end - start, "<seconds>");
  }
}

// mkstemp's and mkdtemp's six characters.
void ReplaceRandomSuffix(std::string &text, const std::string &stem) {
  for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + 1)) {
    const size_t start = at + stem.size();
    size_t end = start;
    while (end < text.size() && end - start < 6 && std::isalnum(static_cast<unsigned char>(text[end])))
      ++end;
    if (end - start == 6) text.replace(start, 6, "<random>");
  }
}

// The ports the kernel hands out for port 0, which the service's tests listen on.
void ReplaceEphemeralPorts(std::string &text, const std::string &host) {
  for (size_t at = text.find(host); at != std::string::npos; at = text.find(host, at + 1)) {
    const size_t start = at + host.size();
    if (IsDigits(text, start, 5) && !IsDigits(text, start + 5, 1) &&
        std::stoi(text.substr(start, 5)) >= 32768)
      text.replace(start, 5, "<port>");
  }
}

// The digits after `stem`.
void ReplacePids(std::string &text, const std::string &stem) {
  for (size_t at = text.find(stem); at != std::string::npos; at = text.find(stem, at + 1)) {
    const size_t start = at + stem.size();
    size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > start) text.replace(start, end - start, "<pid>");
  }
}

// What differs between two runs of the same code, or two checkouts of it.
std::string Normalised(std::string text) {
  std::vector<std::string> scratch;
  for (const auto &dir : g_scratch) scratch.push_back(dir.string());
  std::sort(scratch.begin(), scratch.end(),
            [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
  for (const auto &dir : scratch) ReplaceAll(text, dir, "<scratch>");
  ReplaceAll(text, TOOL_RUN_BINARY_DIR, "<build>");
  ReplaceAll(text, TOOL_RUN_SOURCE_DIR, "<source>");
  ReplaceAll(text, std::filesystem::temp_directory_path().string(), "<tmp>");
  // The stream files of tools run in the background.
  ReplaceAll(text, "run" + std::to_string(getpid()) + "-", "run<pid>-");
  ReplaceRandomSuffix(text, "/ferrox-root-");  // the drivers' tests' fake system roots
  ReplaceRandomSuffix(text, ".tmp.");           // a whole-file write's temporary
  ReplaceEphemeralPorts(text, "127.0.0.1:");
  ReplaceTimes(text);
  ReplacePids(text, "<time>-");  // a history entry's id: its time and the run's pid
  ReplaceSeconds(text, "\"realSeconds\":");
  return text;
}

uint64_t Fnv1a(const std::string &bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

std::string Contents(const std::filesystem::path &path) {
  std::string bytes;
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

// A file's line in the listing: its size and a hash. Text files are hashed normalised, as
// their times and paths vary; images are large and binary, and hashed once for each version
// (they are replaced whole, so a new version is a new inode).
std::string FileLine(const std::filesystem::path &path) {
  static std::map<std::string, std::string> hashed;  // guarded by g_mutex
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return " unreadable";
  // A FIFO would wait for a writer; none of these is a tool's output.
  if (!S_ISREG(st.st_mode)) return S_ISFIFO(st.st_mode) ? " fifo" : " not a regular file";
  const std::string key = path.string() + ":" + std::to_string(st.st_ino) + ":" +
                          std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                          "." + std::to_string(st.st_mtim.tv_nsec);
  if (st.st_size >= (1 << 20))
    if (auto it = hashed.find(key); it != hashed.end()) return it->second;
  std::string bytes = Contents(path);
  // 0xFF is never part of UTF-8 text, and fills the erased parts of every flash image.
  const bool text = bytes.find('\xff') == std::string::npos;
  if (text) bytes = Normalised(bytes);
  char line[64];
  std::snprintf(line, sizeof line, " %zu %016llx%s", bytes.size(),
                static_cast<unsigned long long>(Fnv1a(bytes)), text ? " text" : "");
  if (st.st_size >= (1 << 20)) hashed[key] = line;
  return line;
}

// Each file of the scratch directories.
std::string Listing() {
  std::vector<std::string> lines;
  for (const auto &dir : g_scratch) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code statError;
      if (it->is_directory(statError) && !it->is_symlink(statError)) continue;
      // A background run's streams: the test's files, recorded as its streams when it ends.
      const std::string name = it->path().filename().string();
      if (name.rfind("run" + std::to_string(getpid()) + "-", 0) == 0) continue;
      lines.push_back(Normalised(it->path().string()) + FileLine(it->path()));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string listing;
  for (const auto &line : lines) listing += "  " + line + "\n";
  return listing;
}

std::string Indented(const std::string &text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    out += "  |" + text.substr(start, last ? std::string::npos : end - start) + (last ? "\\no-newline\n" : "\n");
    if (last) break;
    start = end + 1;
  }
  return out;
}

std::string TestName() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-a-test";
}

}  // namespace

void RecordToolRun(const std::string &program, const std::string &arguments, int exitCode,
                   const std::string &out, const std::string &err, bool merged) {
  const char *dir = RecordDirectory();
  if (!dir) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string test = TestName();
  std::string record = "== " + test + "\n$ " +
                       Normalised(std::filesystem::path(program).filename().string() + " " +
                                  arguments) +
                       "\nexit " + std::to_string(exitCode) + "\n";
  record += merged ? "output (both streams):\n" : "stdout:\n";
  record += Indented(Normalised(out));
  if (!merged) record += "stderr:\n" + Indented(Normalised(err));
  record += "files:\n" + Listing();
  std::string file = test;
  std::replace(file.begin(), file.end(), '/', '-');
  std::ofstream(std::filesystem::path(dir) / (file + ".txt"), std::ios::app) << record;
}

void WatchScratchDirectory(const std::filesystem::path &dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scratch.push_back(dir);
}

void ForgetScratchDirectory(const std::filesystem::path &dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_scratch.erase(std::remove(g_scratch.begin(), g_scratch.end(), dir), g_scratch.end());
}

}  // namespace support

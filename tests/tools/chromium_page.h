// A page open in a headless Chromium that a test asks about while it runs: the browser is
// driven over its debugging pipe, so that the page can be watched as the service it talks
// to stops, goes on and goes away.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace support {

class ChromiumPage {
 public:
  // Opens `url` in a browser of its own with its profile in `profile`.
  ChromiumPage(const std::string &url, const std::filesystem::path &profile);
  ~ChromiumPage();
  ChromiumPage(const ChromiumPage &) = delete;
  ChromiumPage &operator=(const ChromiumPage &) = delete;

  bool Open() const { return !session_.empty(); }
  // The value of a JavaScript expression in the page (JSON-serialisable); null when the
  // browser did not answer.
  nlohmann::json Evaluate(const std::string &expression);

 private:
  nlohmann::json Call(const std::string &method, const nlohmann::json &params, bool inPage);

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int nextId_ = 1;
  std::string pending_;
  std::string session_;
};

}  // namespace support

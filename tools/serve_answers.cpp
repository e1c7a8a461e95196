#include "tools/serve_answers.h"

#include <algorithm>

#include "tools/serve_api.h"
#include "tools/serve_page.h"

namespace tools {
namespace {

constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'";
// Where a document's age goes, in the text made once per sample.
constexpr char kAgeMark[] = "\"@age@\"";

const char *StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

Answer Page(std::string_view body, const char *type) {
  Answer a;
  a.type = type;
  a.fixed = body;
  a.headers.emplace_back("Content-Security-Policy", kPagePolicy);
  return a;
}

Answer Text(int status, std::string body, const char *type = "text/plain; charset=utf-8") {
  Answer a;
  a.status = status;
  a.type = type;
  a.text = std::make_shared<const std::string>(std::move(body));
  return a;
}

}  // namespace

Answer ErrorAnswer(int status) {
  Answer a = Text(status, std::to_string(status) + " " + StatusText(status) + "\n");
  if (status == 405) a.headers.emplace_back("Allow", "GET, HEAD");
  return a;
}

Answer ServeAnswers::Aged(AgedText &cache, const char *type, bool json) {
  std::shared_ptr<const Sample> latest = src_.history->Latest();
  ServeSnapshot snap;
  snap.latest = latest.get();
  snap.steadyNow = src_.clock.steady();
  const bool stale = IsStale(src_.facts, snap);
  if (!cache.made || cache.sample != latest || cache.stale != stale) {
    cache.sample = latest;
    cache.stale = stale;
    cache.made = true;
    if (!json) {
      cache.before = SampleMetricsText(src_.facts, *src_.items, snap);
      cache.after.clear();
    } else {
      ServeSnapshot marked = snap;
      nlohmann::json doc = &cache == &sensors_ ? SensorsDocument(src_.facts, *src_.items, marked)
                                               : ItemsDocument(src_.facts, *src_.items, marked);
      if (!doc["sample"].is_null()) doc["sample"]["ageSeconds"] = "@age@";
      std::string text = doc.dump();
      size_t at = text.find(std::string("\"ageSeconds\":") + kAgeMark);
      if (at == std::string::npos) {
        cache.before = std::move(text);
        cache.after.clear();
      } else {
        at += sizeof "\"ageSeconds\":" - 1;
        cache.before = text.substr(0, at);
        cache.after = text.substr(at + sizeof kAgeMark - 1);
      }
    }
  }
  std::string body = cache.before;
  if (!json)
    body += AgeMetricsText(src_.facts, snap);
  else if (latest)
    body += nlohmann::json(snap.steadyNow - latest->steadySeconds).dump() + cache.after;
  return Text(200, std::move(body), type);
}

Answer ServeAnswers::History(const std::optional<std::string> &seconds) {
  double reach = src_.facts.historySeconds;
  if (seconds) {
    const std::string &given = *seconds;
    if (given.empty() || !std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return Text(400, "seconds: a whole number of seconds, 0 or more\n");
    // Any longer reach than the history's is the whole history.
    if (given.size() <= 9) reach = std::min(reach, static_cast<double>(std::stoul(given)));
  }
  return Text(200, HistoryDocument(src_.facts, *src_.items, src_.history->Recent(reach)).dump(),
              "application/json");
}

Answer ServeAnswers::Route(std::string_view path, const std::optional<std::string> &seconds) {
  if (path == "/") return Page(LivePageHtml(), "text/html; charset=utf-8");
  if (path == "/live.js") return Page(LivePageScript(), "text/javascript; charset=utf-8");
  if (path == "/live.css") return Page(LivePageStyle(), "text/css; charset=utf-8");
  if (path == "/metrics") return Aged(metrics_, "text/plain; version=0.0.4; charset=utf-8", false);
  if (path == "/api/sensors") return Aged(sensors_, "application/json", true);
  if (path == "/api/items") return Aged(items_, "application/json", true);
  if (path == "/api/history") return History(seconds);
  return ErrorAnswer(404);
}

}  // namespace tools

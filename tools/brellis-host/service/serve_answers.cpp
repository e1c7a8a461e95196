/*
 * Turns a request path into an answer: fixed page files, metrics text or JSON built from the
 * sample history. Route picks the document, and Aged keeps one built text per document until the
 * latest sample or its staleness changes. What must be fresh in each answer, the sample's age, is
 * added as a separate part, so the large text is shared between answers and not rebuilt. History
 * depends on the request's parameter and is built every time.
 */
#include "tools/brellis-host/service/serve_answers.h"

#include <algorithm>

#include "tools/brellis-host/service/serve_api.h"
#include "tools/brellis-host/service/serve_hwmon_metrics.h"
#include "tools/brellis-host/service/serve_page.h"

namespace tools {
namespace {

// The browser may load scripts and styles, and connect, only to the service's own origin. Inline
// script or style would be refused, which is why both have routes of their own.
constexpr char kPagePolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'";
constexpr char kMetricsType[] = "text/plain; version=0.0.4; charset=utf-8";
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

// Only a view is kept, so the body must outlive the answer; text that is built at run time goes
// through Text, whose part owns it.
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
  a.parts.push_back(std::make_shared<const std::string>(std::move(body)));
  return a;
}

}  // namespace

Answer ErrorAnswer(int status) {
  Answer a = Text(status, std::to_string(status) + " " + StatusText(status) + "\n");
  // HTTP requires a 405 to name the methods that are allowed.
  if (status == 405) a.headers.emplace_back("Allow", "GET, HEAD");
  return a;
}

Answer ServeAnswers::Aged(AgedText &cache, Document document) {
  const bool json = document == Document::Sensors || document == Document::Items;
  std::shared_ptr<const Sample> latest = src_.history->Latest();
  ServeSnapshot snap;
  snap.latest = latest.get();
  snap.steadyNow = src_.clock.steady();
  // Staleness is part of the cache key because a sample can go stale with no new one arriving, and
  // the JSON documents carry that flag.
  const bool stale = IsStale(src_.facts, snap);
  // `made` covers the first call before any sample exists: both sample pointers are null then and
  // would look like a match, though no text has been built.
  if (!cache.made || cache.sample != latest || cache.stale != stale) {
    cache.sample = latest;
    cache.stale = stale;
    cache.made = true;
    std::string before, after;
    if (document == Document::Metrics) {
      before = SampleMetricsText(src_.facts, *src_.items, snap);
    } else if (document == Document::Hwmon) {
      before = HwmonMetricsText(src_.facts, *src_.items, snap);
    } else {
      nlohmann::json doc = document == Document::Sensors ? SensorsDocument(src_.facts, *src_.items, snap)
                                                         : ItemsDocument(src_.facts, *src_.items, snap);
      // With no sample yet, "sample" is null: no mark is written, and the whole document stays in
      // `before`.
      if (!doc["sample"].is_null()) doc["sample"]["ageSeconds"] = "@age@";
      before = doc.dump();
      // The key and mark cannot match inside a board or item name, because the quotes in a JSON
      // string are escaped.
      size_t at = before.find(std::string("\"ageSeconds\":") + kAgeMark);
      if (at != std::string::npos) {
        // sizeof counts the closing NUL, hence each -1. From {"ageSeconds":"@age@","stale":false},
        // `before` keeps {"ageSeconds": and `after` gets ,"stale":false}, so a bare number fits
        // between them.
        at += sizeof "\"ageSeconds\":" - 1;
        after = before.substr(at + sizeof kAgeMark - 1);
        before.resize(at);
      }
    }
    // New strings replace the old ones, which are never changed in place: an answer still being
    // sent may hold them.
    cache.before = std::make_shared<const std::string>(std::move(before));
    cache.after = std::make_shared<const std::string>(std::move(after));
  }
  Answer a;
  a.type = json ? "application/json" : kMetricsType;
  a.parts.push_back(cache.before);
  if (document == Document::Metrics)
    a.parts.push_back(std::make_shared<const std::string>(AgeMetricsText(src_.facts, snap)));
  else if (json && latest)
    a.parts.push_back(std::make_shared<const std::string>(
        nlohmann::json(snap.steadyNow - latest->steadySeconds).dump()));
  // The parts must be added in this order, since they are sent one after the other and form valid
  // JSON only as text, age, rest.
  if (json && latest) a.parts.push_back(cache.after);
  return a;
}

Answer ServeAnswers::History(const std::optional<std::string> &seconds) {
  double reach = src_.facts.historySeconds;
  if (seconds) {
    const std::string &given = *seconds;
    // all_of is true for empty text, so that is tested apart. Signs, spaces and decimals get a
    // 400. With a history of 600 seconds, "30" reaches back 30 and "900" is held to 600.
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
  if (path == "/metrics") return Aged(metrics_, Document::Metrics);
  if (path == "/metrics/hwmon") return Aged(hwmon_, Document::Hwmon);
  if (path == "/api/sensors") return Aged(sensors_, Document::Sensors);
  if (path == "/api/items") return Aged(items_, Document::Items);
  if (path == "/api/history") return History(seconds);
  return ErrorAnswer(404);
}

}  // namespace tools

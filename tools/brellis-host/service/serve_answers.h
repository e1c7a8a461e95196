// What each route of the sensor service answers, made from the samples only: the metrics
// page and the JSON documents of one sample are made once and kept until the next sample,
// so that any number of clients cost the same as one.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/brellis-host/service/serve_metrics.h"
#include "tools/brellis-host/service/serve_sampler.h"

namespace tools {

// Where the routes take their answers from: the samples, never the plug-in.
struct ServeSources {
  ServeFacts facts;
  const std::vector<SampledItem> *items = nullptr;
  const SampleHistory *history = nullptr;
  ServeClock clock;
};

struct Answer {
  int status = 200;
  const char *type = "text/plain; charset=utf-8";
  // The body: these parts one after the other (a sample's text kept for every answer, and
  // what this answer adds), or one body that lives as long as the program.
  std::vector<std::shared_ptr<const std::string>> parts;
  std::string_view fixed;
  std::vector<std::pair<std::string, std::string>> headers;  // besides those of every answer
};

// "404 Not Found\n", and the headers the status wants (Allow for 405).
Answer ErrorAnswer(int status);

// Not thread-safe: one thread (the service's event loop) asks for every answer.
class ServeAnswers {
 public:
  explicit ServeAnswers(ServeSources sources) : src_(std::move(sources)) {}

  // `path` is the decoded path without its query; `seconds` the history's query parameter
  // when the request has one.
  Answer Route(std::string_view path, const std::optional<std::string> &seconds);

 private:
  // A document whose only part that changes between two samples is the sample's age, kept
  // as the text before and after it.
  struct AgedText {
    std::shared_ptr<const Sample> sample;
    bool stale = false;
    bool made = false;
    std::shared_ptr<const std::string> before, after;
  };
  enum class Document { Metrics, Hwmon, Sensors, Items };
  Answer Aged(AgedText &cache, Document document);
  Answer History(const std::optional<std::string> &seconds);

  ServeSources src_;
  AgedText metrics_, hwmon_, sensors_, items_;
};

}  // namespace tools

/*
 * Runs JSON text through an event handler that keeps one frame for each object or array still
 * open. An object's frame gathers the keys seen so far and an array's frame counts its elements,
 * so the frames together spell the current path. The first repeated key stores that path and stops
 * the parse.
 */
#include "tools/brellis-host/profiles/json_duplicate_keys.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace tools {
namespace {

// Walks the document as events, without building it, keeping the path to where it is.
class DuplicateKeyFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> found;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t &) override { return Value(); }
  bool string(string_t &) override { return Value(); }
  bool binary(binary_t &) override { return Value(); }
  bool start_object(std::size_t) override { return Open(true); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_array() override { return Close(); }
  bool key(string_t &name) override {
    Frame &frame = frames_.back();
    frame.key = name;
    // The path has to be built now, while the frames still stand at the repeated key; returning
    // false then makes the parser stop, so a later duplicate cannot replace it.
    if (frame.keys.insert(name).second) return true;
    found = Path();
    return false;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

 private:
  struct Frame {
    bool object;
    std::set<std::string> keys;
    std::string key;     // an object's member being read
    long index = -1;     // an array's element being read
  };
  std::vector<Frame> frames_;

  // A value takes the next place of an array.
  void Advance() {
    // The index starts at -1 and moves before a value or a nested container is entered, so the
    // fourth element is [3]. The outermost value has no frame around it.
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
  }
  bool Value() {
    Advance();
    return true;
  }
  bool Open(bool object) {
    Advance();
    frames_.push_back({object, {}, {}, -1});
    return true;
  }
  bool Close() {
    frames_.pop_back();
    return true;
  }
  std::string Path() const {
    std::string path;
    for (const Frame &frame : frames_) {
      if (frame.object)
        path += (path.empty() ? "" : ".") + frame.key;
      else
        path += "[" + std::to_string(frame.index) + "]";
    }
    return path;
  }
};

}  // namespace

std::optional<std::string> FirstDuplicateKey(const std::string &text) {
  DuplicateKeyFinder finder;
  // The parse result is not used: on a syntax error `found` is simply still empty. The last
  // argument turns strict mode off, so text after the first complete value is not examined.
  nlohmann::json::sax_parse(text, &finder, nlohmann::json::input_format_t::json, false);
  return finder.found;
}

}  // namespace tools

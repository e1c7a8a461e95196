#include "tools/shared/json_output.h"

#include <cstdio>
#include <exception>

#include "json_fields/shown_text.h"

namespace tools {

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string HexShort(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

namespace {

using nlohmann::json;

// Whether any text in the document, member names included, is not UTF-8. The tools' own
// documents are a few levels deep.
bool HasIllFormedText(const json &value) {
  if (value.is_string()) return !json_fields::WellFormedUtf8(value.get_ref<const std::string &>());
  if (value.is_object()) {
    for (const auto &[name, member] : value.items())
      if (!json_fields::WellFormedUtf8(name) || HasIllFormedText(member)) return true;
    return false;
  }
  if (value.is_array())
    for (const json &member : value)
      if (HasIllFormedText(member)) return true;
  return false;
}

json WithShownTexts(const json &value) {
  if (value.is_string()) return json_fields::ShownText(value.get_ref<const std::string &>());
  if (value.is_object()) {
    json out = json::object();
    for (const auto &[name, member] : value.items())
      out[json_fields::ShownText(name)] = WithShownTexts(member);
    return out;
  }
  if (value.is_array()) {
    json out = json::array();
    for (const json &member : value) out.push_back(WithShownTexts(member));
    return out;
  }
  return value;
}

}  // namespace

std::string JsonText(const json &document, int indent) {
  if (!HasIllFormedText(document)) return document.dump(indent);
  return WithShownTexts(document).dump(indent);
}

void PrintJson(const json &document) noexcept {
  try {
    std::string text = JsonText(document, 2);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "cannot write the JSON document: %s\n", e.what());
  }
  std::fflush(stdout);
}

}  // namespace tools

/*
 * Formats numbers as hexadecimal strings and writes JSON documents to standard output.
 */
#include "tools/json_output.h"

#include <cstdio>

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

void PrintJson(const nlohmann::json &document) {
  // The text is complete before writing starts, so a document that cannot be serialised throws
  // with nothing printed.
  std::string text = document.dump(2);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace tools

/*
 * Converts between the 16-byte binary GUID and its 36-character text. Both directions reverse the
 * bytes of the first three fields, so parsing what GuidText wrote gives the same GUID back.
 */
#include "sim/firmware/guid.h"

#include <cstdio>

namespace sim {

std::string GuidText(const Guid &g) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12],
                g[13], g[14], g[15]);
  return text;
}

std::optional<Guid> ParseGuid(const std::string &text) {
  // Byte i of the binary GUID comes from these two digits of the text.
  static constexpr int kDigitAt[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
  // The length is checked first, which keeps the fixed indexes here and in the table inside the
  // text.
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 8 && i != 13 && i != 18 && i != 23 && digit(text[i]) < 0) return std::nullopt;
  Guid guid{};
  // The loop above has ruled out -1 from digit. For a text starting EC87D643, byte 0 comes from
  // positions 6 and 7 and is 0x43.
  for (int i = 0; i < 16; ++i)
    guid[i] = static_cast<uint8_t>(digit(text[kDigitAt[i]]) * 16 + digit(text[kDigitAt[i] + 1]));
  return guid;
}

}  // namespace sim

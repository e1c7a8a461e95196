#include "tools/shared/number_parser.h"

#include <string>

#include "json_fields/shown_text.h"
#include "tools/shared/exit_codes.h"

namespace tools {
namespace {

std::optional<unsigned> DigitValue(char c, unsigned base) {
  unsigned v;
  if (c >= '0' && c <= '9')
    v = static_cast<unsigned>(c - '0');
  else if (c >= 'a' && c <= 'f')
    v = static_cast<unsigned>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    v = static_cast<unsigned>(c - 'A' + 10);
  else
    return std::nullopt;
  if (v >= base) return std::nullopt;
  return v;
}

// Every character a digit, and the value within 32 bits: anything else is refused
// rather than cut short or wrapped.
std::optional<uint32_t> Digits(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    auto d = DigitValue(c, base);
    if (!d) return std::nullopt;
    value = value * base + *d;
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool HasHexPrefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::optional<uint32_t> ParseItemId(std::string_view text) {
  if (HasHexPrefix(text)) text.remove_prefix(2);
  if (text.size() > 8) return std::nullopt;
  return Digits(text, 16);
}

std::optional<uint32_t> ParseNumber(std::string_view text) {
  if (HasHexPrefix(text)) return Digits(text.substr(2), 16);
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  return Digits(text, 10);
}

std::optional<std::pair<uint32_t, uint32_t>> ParseSubItemPair(std::string_view text) {
  size_t at = text.find('=');
  if (at == std::string_view::npos) return std::nullopt;
  auto subId = ParseNumber(text.substr(0, at));
  auto value = ParseNumber(text.substr(at + 1));
  if (!subId || !value) return std::nullopt;
  return std::pair{*subId, *value};
}

namespace {

// An argument as a refusal quotes it: a pasted page of text is cut, not echoed whole.
std::string Quoted(std::string_view text) {
  return "\"" + json_fields::QuotedStart(text, 40) + "\"";
}

}  // namespace

uint32_t RequireItemId(std::string_view text, std::string_view what) {
  if (auto id = ParseItemId(text)) return *id;
  throw UsageError(std::string(what) + ": not an item id (up to eight hexadecimal digits): " +
                   Quoted(text));
}

uint32_t RequireNumber(std::string_view text, std::string_view what) {
  if (auto n = ParseNumber(text)) return *n;
  throw UsageError(std::string(what) +
                   ": not a 32-bit number (decimal, or hexadecimal after 0x): " +
                   Quoted(text));
}

std::pair<uint32_t, uint32_t> RequireSubItemPair(std::string_view text, std::string_view what) {
  if (auto pair = ParseSubItemPair(text)) return *pair;
  throw UsageError(std::string(what) + ": not a SUB=VALUE pair of 32-bit numbers: " + Quoted(text));
}

}  // namespace tools

// The one parser of numbers typed by users: item ids, values, caller ids and flags words.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tools {

// An item id: one to eight hexadecimal digits, optionally after "0x".
std::optional<uint32_t> ParseItemId(std::string_view text);
// A 32-bit number: decimal, or hexadecimal after "0x". No sign, no suffix, no
// leading zeros that could be mistaken for octal.
std::optional<uint32_t> ParseNumber(std::string_view text);

// "SUB=VALUE": two numbers as ParseNumber takes them, joined by one '='.
std::optional<std::pair<uint32_t, uint32_t>> ParseSubItemPair(std::string_view text);

// The same, throwing UsageError that names the argument and the text.
uint32_t RequireItemId(std::string_view text, std::string_view what);
uint32_t RequireNumber(std::string_view text, std::string_view what);
std::pair<uint32_t, uint32_t> RequireSubItemPair(std::string_view text, std::string_view what);

}  // namespace tools

// The tools' JSON conventions: ids, codes and flag words as hexadecimal strings, one
// document on standard output.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tools {

// "0x0007A0F3": eight digits, so that ids and codes compare as text.
std::string Hex32(uint32_t value);
// "0x170000": as short as the number allows, for offsets and lengths.
std::string HexShort(uint32_t value);
// Pretty-printed, with a final newline.
void PrintJson(const nlohmann::json &document);

}  // namespace tools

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
// The document as JSON text (indent as for nlohmann's dump; -1 compact), whatever bytes its
// texts hold: a text that is not UTF-8 (a file name, an argument) is written as
// json_fields::ShownText gives it, as every message shows it.
std::string JsonText(const nlohmann::json &document, int indent = -1);
// Pretty-printed, with a final newline. Never throws: a document that cannot be made (the
// memory for it ran out) is said on standard error instead.
void PrintJson(const nlohmann::json &document) noexcept;

}  // namespace tools

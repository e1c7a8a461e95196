// Text that came from outside (file names, arguments, file contents) made fit to print and to
// put in JSON, the same way in every message: each byte that is not part of a well-formed
// UTF-8 character is written as \xHH; and long texts cut between characters, not inside one.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace json_fields {

// The text with every byte outside a well-formed UTF-8 character written as \xHH (overlong
// forms, surrogates and code points past U+10FFFF included); well-formed text is unchanged.
std::string ShownText(std::string_view text);
// Whether the text is well-formed UTF-8 throughout.
bool WellFormedUtf8(std::string_view text);
// The longest start of a well-formed text of at most maxBytes that ends between two
// characters.
std::string_view CutBetweenCharacters(std::string_view text, size_t maxBytes);
// The text as a message quotes it: whole if it fits in maxBytes, else its start cut between
// characters and marked "..." (maxBytes in all), never longer than a line should be.
std::string QuotedStart(std::string_view text, size_t maxBytes);

}  // namespace json_fields

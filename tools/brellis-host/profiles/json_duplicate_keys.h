// Finds a key given twice in one JSON object, which the parser would take silently as its last
// value: a hand edit that says two things is refused, not half applied.
#pragma once
#include <optional>
#include <string>

namespace tools {

// The JSON path of the first key given twice ("items[3].value"), in the field reader's terms;
// nothing when every object's keys differ or the text is not JSON (its parse says why).
std::optional<std::string> FirstDuplicateKey(const std::string &text);

}  // namespace tools

// The time of day as the tools' files record it: UTC, to the second, ISO 8601.
#pragma once
#include <string>

namespace tools {

// "2027-01-05T04:30:54Z"
std::string UtcNow();

}  // namespace tools

// A fuzz input as a file, for the readers that take a path: an in-memory file rewritten for
// each input, named by its /proc/self/fd path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The path of a file holding exactly data; valid until the next call.
const std::string &InputFile(const uint8_t *data, size_t size);

}  // namespace fuzzing
